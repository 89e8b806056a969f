// Outcomes are reported as message-box requests; the window decides how to show them.
#pragma once

#include <string>

namespace velmo {

enum MsgIcon : int { kIconError = 16, kIconWarning = 48, kIconInformation = 64 };
enum MsgButtons : int { kButtonsOk = 0, kButtonsYesNo = 4 };
enum MsgAnswer : int { kAnswerOk = 1, kAnswerYes = 6, kAnswerNo = 7 };

struct MessageBoxRequest {
  std::string text;
  std::string title;
  int icon = kIconInformation;
  int buttons = kButtonsOk;
  // A question whose Yes destroys or replaces something: Enter answers No.
  bool default_no = false;
  bool operator==(const MessageBoxRequest&) const = default;
};

// Shows one request modally and returns the answer (kAnswerOk for an OK box).
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  virtual int Show(const MessageBoxRequest& request) = 0;
};

}  // namespace velmo
