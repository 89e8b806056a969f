// For tests: records every request and gives set answers to Yes/No questions.
#pragma once

#include <deque>
#include <ostream>
#include <vector>

#include "message_box.h"

namespace velmo {

class MessageBoxRecorder : public MessageBoxes {
 public:
  int Show(const MessageBoxRequest& request) override {
    shown.push_back(request);
    if (request.buttons != kButtonsYesNo) return kAnswerOk;
    if (answers.empty()) return answer;
    const int next = answers.front();
    answers.pop_front();
    return next;
  }
  std::vector<MessageBoxRequest> shown;
  std::deque<int> answers;  // for the next questions, in order
  int answer = kAnswerYes;  // for every question after those
};

// Readable requests in test failures.
inline void PrintTo(const MessageBoxRequest& r, std::ostream* out) {
  *out << "{\"" << r.text << "\", \"" << r.title << "\", icon " << r.icon << ", buttons "
       << r.buttons << "}";
}

}  // namespace velmo
