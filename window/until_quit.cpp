/*
 * Passes requests on to the wrapped boxes and dialogs until Quit() sets the flag, which the set
 * dialogs read through Quitting() at each call, keeping no copy.
 */
#include "until_quit.h"

namespace velmo {

int BoxesUntilQuit::Show(const MessageBoxRequest& request) {
  if (quitting_) return request.buttons == kButtonsYesNo ? kAnswerNo : kAnswerOk;
  return boxes_.Show(request);
}

std::optional<std::size_t> SetDialogsUntilQuit::ChooseSet(const SetChoiceRequest& request) {
  if (boxes_.Quitting()) return std::nullopt;
  return dialogs_.ChooseSet(request);
}

std::optional<std::string> SetDialogsUntilQuit::AskName(const NameRequest& request) {
  if (boxes_.Quitting()) return std::nullopt;
  return dialogs_.AskName(request);
}

}  // namespace velmo
