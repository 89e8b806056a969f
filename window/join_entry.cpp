#include "join_entry.h"

#include "piece_set.h"
#include "platform.h"
#include "presenter.h"

namespace velmo {

namespace {

// Plans the join of `request`; shows a refusal, asks every question not in `asked`.
std::optional<JoinJob> PlanAndAsk(const JoinRequest& request, MessageBoxes& boxes,
                                  const std::vector<Question>& asked,
                                  std::vector<Question>* answered) {
  Planned<JoinJob> job = PlanJoin(request);
  if (!job) {
    boxes.Show(MessageFor(Action::kJoin, job.problem()));
    return std::nullopt;
  }
  if (!AskQuestions(*job, boxes, asked, answered)) return std::nullopt;
  return std::move(*job);
}

}  // namespace

std::optional<JoinJob> PlanJoinRequest(JoinState& state, const BrowseForFolderFn& browse,
                                       const std::string& start, MessageBoxes& boxes,
                                       std::vector<Question>* asked) {
  if (asked != nullptr) asked->clear();
  if (!state.JoinByDrop) {
    state.JoinDir = browse(start, kJoinPrompt);
    if (state.JoinDir.empty()) return std::nullopt;
  }
  // Added once: a repeated request after a failed drop must not grow the path.
  if (MayHoldSet(state.JoinDir)) state.JoinDir = WithSep(state.JoinDir);
  return PlanAndAsk({state.JoinDir}, boxes, {}, asked);
}

std::optional<JoinJob> PlanJoinDrop(JoinState& state, const std::vector<std::string>& dropped,
                                    const BrowseForFolderFn& browse, const std::string& start,
                                    MessageBoxes& boxes, std::vector<Question>* asked) {
  const std::string folder = dropped.empty() ? std::string() : dropped.front();
  state.JoinDir = folder;
  if (folder.empty()) return std::nullopt;
  MessageBoxRequest refusal;
  if (!TakeDroppedFolder(state, folder, refusal)) {
    boxes.Show(refusal);
    return std::nullopt;
  }
  return PlanJoinRequest(state, browse, start, boxes, asked);
}

bool TakeDroppedFolder(JoinState& state, const std::string& folder, MessageBoxRequest& refusal) {
  if (MayHoldSet(folder)) {
    state.JoinDir = folder;
    state.JoinByDrop = true;
    return true;
  }
  refusal = MessageFor(Action::kJoin, Problem{ProblemCode::kNoPieces, folder});
  state.JoinByDrop = false;
  state.JoinDir.clear();
  return false;
}

std::optional<JoinJob> PlanJoinAnyway(const JoinState& state, const Outcome& outcome,
                                      const std::vector<Question>& asked, MessageBoxes& boxes) {
  if (outcome.Done() || !outcome.follow_up) return std::nullopt;
  if (boxes.Show(MessageFor(*outcome.follow_up)) != kAnswerYes) return std::nullopt;
  JoinRequest request{state.JoinDir};
  if (!Answer(request, *outcome.follow_up)) return std::nullopt;
  return PlanAndAsk(request, boxes, asked, nullptr);
}

void FinishJoin(JoinState& state, const Outcome& outcome) {
  if (outcome.Done()) state.JoinByDrop = false;
}

}  // namespace velmo
