// The window's side of a join request: which folder, from the folder picker or from a drop,
// and the dropped state "Склеить" keeps between clicks. The core takes only the folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "join.h"
#include "message_box.h"

namespace velmo {

struct JoinState {
  std::string JoinDir;  // the folder being joined; gets a trailing separator once it holds pieces
  bool JoinByDrop = false;  // the next request comes from a drop and asks for no folder
};

// The folder picker: (start folder, prompt) -> chosen folder, or "" when cancelled.
using BrowseForFolderFn = std::function<std::string(const std::string&, const std::string&)>;

inline constexpr const char* kJoinPrompt = "Выберите директорию";

// The click of "Склеить" up to the long work: asks for a folder unless a drop supplied it,
// plans the join and asks its questions through `boxes`; a refusal is shown there. nullopt
// when the request ended there (cancelled, refused, or a question answered No). `asked` gets
// the questions answered Yes.
std::optional<JoinJob> PlanJoinRequest(JoinState& state, const BrowseForFolderFn& browse,
                                       const std::string& start, MessageBoxes& boxes,
                                       std::vector<Question>* asked = nullptr);

// A drop onto "Склеить": the first dropped item is the folder. As PlanJoinRequest.
std::optional<JoinJob> PlanJoinDrop(JoinState& state, const std::vector<std::string>& dropped,
                                    const BrowseForFolderFn& browse, const std::string& start,
                                    MessageBoxes& boxes, std::vector<Question>* asked = nullptr);

// Takes `folder` as a drop does, without planning: true, with the dropped state set, when it may
// hold a set (pieces or recovery files: the join judges it); else the state is cleared and
// `refusal` is what the window says.
bool TakeDroppedFolder(JoinState& state, const std::string& folder, MessageBoxRequest& refusal);

// After a join whose outcome asks a follow-up question (a damaged piece: join anyway? the
// joined file will be damaged): asks it; on Yes plans the answered join. Questions in `asked` were answered for the same
// request already and are not asked again. nullopt for any other outcome or a No.
std::optional<JoinJob> PlanJoinAnyway(const JoinState& state, const Outcome& outcome,
                                      const std::vector<Question>& asked, MessageBoxes& boxes);

// After the work: a completed join ends the dropped state.
void FinishJoin(JoinState& state, const Outcome& outcome);

}  // namespace velmo
