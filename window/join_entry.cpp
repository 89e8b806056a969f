#include "join_entry.h"

#include "path_parts.h"
#include "piece_names.h"
#include "piece_set.h"
#include "platform.h"
#include "presenter.h"
#include "set_kinds.h"

namespace velmo {

std::string SetFolderFor(JoinState& state, const BrowseForFolderFn& browse,
                         const std::string& start) {
  if (!state.JoinByDrop) {
    state.JoinDir = browse(start, kJoinPrompt);
    if (state.JoinDir.empty()) return {};
  }
  // Added once: a repeated request after a failed drop must not grow the path.
  if (os::KindOf(state.JoinDir) == os::Kind::kFolder && MayHoldSet(state.JoinDir))
    state.JoinDir = WithSep(state.JoinDir);
  return state.JoinDir;
}

std::optional<Work> PlanJoinRequest(JoinState& state, const BrowseForFolderFn& browse,
                                    const std::string& start, MessageBoxes& boxes,
                                    std::vector<Question>* asked) {
  if (asked != nullptr) asked->clear();
  if (SetFolderFor(state, browse, start).empty()) return std::nullopt;
  return PlanJoinWork({state.JoinDir}, boxes, {}, asked);
}

std::optional<Work> PlanJoinDrop(JoinState& state, const std::vector<std::string>& dropped,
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

FileForJoin TakeSetFile(JoinState& state, const std::string& file, MessageBoxRequest& refusal) {
  const std::string name = NameInPath(file);
  std::string folder = FolderOfPath(file);
  if (folder.empty()) folder = std::string(1, kSep);
  std::vector<FoundSet> sets;
  try {
    sets = FindSets(os::Folder::Open(WithSep(folder)));
  } catch (const FileError&) {
    return FileForJoin::kNoSet;
  }
  const FoundSet* of = SetOfFile(sets, name);
  const bool recovery = IsRecoveryFileName(name);
  if (of == nullptr && !recovery) return FileForJoin::kNoSet;
  // A Velmo set is there with any ".div" file: it is one only with its info file beside.
  if (recovery || of->kind == SetKind::kVelmo) {
    if (!MayHoldSet(folder)) {
      if (MatchesDivPattern(name)) return FileForJoin::kNoSet;
      refusal = MessageFor(Action::kJoin, Problem{ProblemCode::kNoPieces, folder});
      return FileForJoin::kRefused;
    }
    if (recovery)
      return TakeDroppedFolder(state, folder, refusal) ? FileForJoin::kSetFile
                                                       : FileForJoin::kRefused;
  }
  state.JoinDir = file;
  state.JoinByDrop = true;
  return FileForJoin::kSetFile;
}

std::string JoinFolder(const JoinState& state) {
  if (state.JoinDir.empty() || os::KindOf(state.JoinDir) != os::Kind::kFile) return state.JoinDir;
  return FolderOfPath(state.JoinDir);
}

std::optional<Work> PlanJoinAnyway(const JoinState& state, const Outcome& outcome,
                                   const std::vector<Question>& asked, MessageBoxes& boxes) {
  if (outcome.Done() || !outcome.follow_up) return std::nullopt;
  if (boxes.Show(MessageFor(*outcome.follow_up)) != kAnswerYes) return std::nullopt;
  JoinRequest request{state.JoinDir};
  if (!Answer(request, *outcome.follow_up)) return std::nullopt;
  return PlanJoinWork(request, boxes, asked, nullptr);
}

void FinishJoin(JoinState& state, const Outcome& outcome) {
  if (outcome.Done()) state.JoinByDrop = false;
}

}  // namespace velmo
