// For tests: the split and the join driven as the window drives them, with its inputs (the size
// box's text, the placement) and message boxes for its questions and outcomes.
#pragma once

#include <string>

#include "join.h"
#include "set_repair.h"
#include "presenter.h"
#include "size_grammar.h"
#include "split.h"
#include "verify.h"

namespace velmo::testing {

struct SplitInputs {
  std::string source_path;        // lblPath's caption
  std::string size_text;          // txtAmountOfBytes' text
  bool into_named_folder = true;  // optSubDir selected
  std::string folder_name;        // txtSubDir's text
  std::string folder_path;        // when set, the pieces folder itself (velmo-cli's -o)
};

// Plans, asks, runs and shows the outcome as the window does. True when the split completed.
inline bool Split(const SplitInputs& in, MessageBoxes& boxes, const ProgressFn& progress = {},
                  const CopyOptions& copy = {}) {
  SplitRequest request;
  request.source = in.source_path;
  request.piece_size = *ParseSize(in.size_text, SizeReading::kWindow).bytes;
  request.copy = copy;
  request.pieces_folder = in.folder_path;
  if (const auto problem = in.folder_path.empty()
                               ? PiecesFolderFor(in.source_path, in.folder_name,
                                                 !in.into_named_folder, request.pieces_folder)
                               : std::nullopt) {
    boxes.Show(MessageFor(Action::kSplit, *problem));
    return false;
  }
  Planned<SplitJob> job = PlanSplit(request);
  if (!job) {
    boxes.Show(MessageFor(Action::kSplit, job.problem()));
    return false;
  }
  if (!AskQuestions(*job, boxes)) return false;
  const Outcome outcome = job->Run(progress);
  ShowOutcome(outcome, boxes);
  return outcome.Done();
}

// Joins `folder` as the window joins a picked folder, with its questions and outcome.
inline bool Join(const std::string& folder, MessageBoxes& boxes, const ProgressFn& progress = {},
                 JoinRequest request = {}) {
  request.pieces_folder = folder;
  Planned<JoinJob> job = PlanJoin(request);
  if (!job) {
    boxes.Show(MessageFor(Action::kJoin, job.problem()));
    return false;
  }
  if (!AskQuestions(*job, boxes)) return false;
  Outcome outcome = job->Run(progress);
  ShowOutcome(outcome, boxes);
  return outcome.Done();
}

// Checks the set in `folder` as velmo-cli verify does.
inline Outcome Verify(const std::string& folder, const ProgressFn& progress = {}) {
  Planned<VerifyJob> job = PlanVerify({folder});
  if (!job) return Outcome{Action::kVerify, OutcomeKind::kFailed, {job.problem()}};
  return job->Run(progress);
}

// What the folder's recovery files say of its set: nullopt when they describe none, else the
// files they find lost or damaged.
inline std::optional<std::vector<std::string>> RecoveryBroken(const std::string& folder) {
  const os::Folder open = os::Folder::Open(folder);
  SetRepairer repairer(open);
  const ProgressFn none;
  Progress progress(none, 0);
  const RecoveryCheck& check = repairer.Scan(progress, 0);
  if (!check.usable) return std::nullopt;
  return check.broken;
}

}  // namespace velmo::testing
