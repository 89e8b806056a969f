// The window's side of a join request: which folder, from the folder picker or from a drop,
// and the dropped state "Склеить" keeps between clicks. The core takes only the folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_calls.h"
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

// The folder a request of join mode ("Склеить", "Проверить", "Восстановить") works on: the
// dropped one, else the one chosen in the picker, with a trailing separator once it may hold a
// set; empty when the picker was cancelled.
std::string SetFolderFor(JoinState& state, const BrowseForFolderFn& browse,
                         const std::string& start);

// The click of "Склеить" up to the long work: asks for a folder unless a drop supplied it,
// plans the join and asks its questions through `boxes`; a refusal is shown there. nullopt
// when the request ended there (cancelled, refused, or a question answered No). `asked` gets
// the questions answered Yes.
std::optional<Work> PlanJoinRequest(JoinState& state, const BrowseForFolderFn& browse,
                                    const std::string& start, MessageBoxes& boxes,
                                    std::vector<Question>* asked = nullptr);

// A drop onto "Склеить": the first dropped item is the folder. As PlanJoinRequest.
std::optional<Work> PlanJoinDrop(JoinState& state, const std::vector<std::string>& dropped,
                                 const BrowseForFolderFn& browse, const std::string& start,
                                 MessageBoxes& boxes, std::vector<Question>* asked = nullptr);

// Takes `folder` as a drop does, without planning: true, with the dropped state set, when it may
// hold a set (pieces or recovery files: the join judges it); else the state is cleared and
// `refusal` is what the window says.
bool TakeDroppedFolder(JoinState& state, const std::string& folder, MessageBoxRequest& refusal);

// What a file opened on its own (`velmo FILE`) is for the join. A piece of a set (Velmo's, or
// another tool's by the core's reading of the names), fileinfo.inf, the record or a commander's
// .crc: the dropped state is set with `file` itself as JoinDir, so that each request names it
// and takes its set (kSetFile). A recovery file: its folder, as a drop would take it
// (kSetFile). Velmo's fileinfo.inf or record where the folder holds no set: `refusal` is what
// the window says (kRefused). Anything else, a ".div" file in a folder without a set among it
// (DivX films are named so): kNoSet, the state as it was.
enum class FileForJoin { kSetFile, kRefused, kNoSet };
FileForJoin TakeSetFile(JoinState& state, const std::string& file, MessageBoxRequest& refusal);

// The folder the join's state concerns: JoinDir, or the folder of the file it names.
std::string JoinFolder(const JoinState& state);

// After a join whose outcome asks a follow-up question (a damaged piece: join anyway? the
// joined file will be damaged): asks it; on Yes plans the answered join. Questions in `asked` were
// answered for the same request already and are not asked again. nullopt for any other outcome or a
// No.
std::optional<Work> PlanJoinAnyway(const JoinState& state, const Outcome& outcome,
                                   const std::vector<Question>& asked, MessageBoxes& boxes);

// After the work: a completed join ends the dropped state.
void FinishJoin(JoinState& state, const Outcome& outcome);

}  // namespace velmo
