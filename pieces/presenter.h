// The one place for what the user reads: problems, questions and outcomes turned into the
// messages the window shows and velmo-cli prints, in the window's language.
//
//   boxes.Show(MessageFor(Action::kSplit, job.problem()));
//   if (boxes.Show(MessageFor(question)) != kAnswerYes) return;
#pragma once

#include <vector>

#include "message_box.h"
#include "problem.h"

namespace velmo {

// The refusal or failure of a request of `action`.
MessageBoxRequest MessageFor(Action action, const Problem& problem);
// A question; Yes confirms. Questions that can destroy or replace something default to No.
MessageBoxRequest MessageFor(const Question& question);
// A finished run: its success with any notes, or its failure. Nothing for a cancelled one.
MessageBoxRequest MessageFor(const Outcome& outcome);
// The reason a problem gives, as it shows after the path in a message.
std::string ReasonFor(const Problem& problem);

// The front ends' dialogue with a planned job: every question asked in order, but those in
// `asked` (answered Yes for the same request before), each Yes added to `answered`; true when
// each was answered Yes (then the job is confirmed).
template <typename Job>
bool AskQuestions(Job& job, MessageBoxes& boxes, const std::vector<Question>& asked = {},
                  std::vector<Question>* answered = nullptr) {
  for (const Question& q : job.Questions()) {
    bool before = false;
    for (const Question& a : asked) before = before || SameQuestion(a, q);
    if (before) continue;
    if (boxes.Show(MessageFor(q)) != kAnswerYes) return false;
    if (answered != nullptr) answered->push_back(q);
  }
  job.ConfirmAll();
  return true;
}

// Shows the outcome's message, unless the run was cancelled.
void ShowOutcome(const Outcome& outcome, MessageBoxes& boxes);

}  // namespace velmo
