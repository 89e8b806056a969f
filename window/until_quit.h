// The window's message boxes and questions about a set once the program has been asked to quit:
// none opens any more, and each is taken as answered No or cancelled.
#pragma once

#include "message_box.h"
#include "set_dialogs.h"

namespace velmo {

// The window's message boxes: none opens once the program has been asked to quit, when a
// question answers No and a message is taken as read.
class BoxesUntilQuit final : public MessageBoxes {
 public:
  explicit BoxesUntilQuit(MessageBoxes& boxes) : boxes_(boxes) {}
  int Show(const MessageBoxRequest& request) override;
  void Quit() { quitting_ = true; }
  bool Quitting() const { return quitting_; }

 private:
  MessageBoxes& boxes_;
  bool quitting_ = false;
};

// The questions about a set, as BoxesUntilQuit: none opens once the program has been asked to
// quit, and each is taken as cancelled.
class SetDialogsUntilQuit final : public SetDialogs {
 public:
  SetDialogsUntilQuit(SetDialogs& dialogs, const BoxesUntilQuit& boxes)
      : dialogs_(dialogs), boxes_(boxes) {}
  std::optional<std::size_t> ChooseSet(const SetChoiceRequest& request) override;
  std::optional<std::string> AskName(const NameRequest& request) override;

 private:
  SetDialogs& dialogs_;
  const BoxesUntilQuit& boxes_;
};

}  // namespace velmo
