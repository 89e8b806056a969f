// For tests: records every request and gives a set answer to Yes/No questions.
#pragma once

#include <vector>

#include "message_box.h"

namespace velmo {

class MessageBoxRecorder : public MessageBoxes {
 public:
  int Show(const MessageBoxRequest& request) override {
    shown.push_back(request);
    return request.buttons == kButtonsYesNo ? answer : kAnswerOk;
  }
  std::vector<MessageBoxRequest> shown;
  int answer = kAnswerYes;
};

}  // namespace velmo
