// The window's side of a request of join mode: which folder, from the folder picker or from a
// drop, the dropped state "Склеить" keeps between clicks, and the questions the core's refusals
// leave to the user (which of the folder's sets, under which name). The core takes the rest.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core_calls.h"
#include "join.h"
#include "message_box.h"
#include "recovery_amount.h"
#include "set_dialogs.h"

namespace velmo {

struct JoinState {
  std::string JoinDir;  // the folder being joined; gets a trailing separator once it holds pieces
  bool JoinByDrop = false;  // the next request comes from a drop and asks for no folder
};

// What one request was answered: the set chosen where the folder holds several, the name given
// for the joined file, the questions answered Yes. A follow-up plan of the same request (join a
// damaged set anyway?) takes them again without asking.
struct JoinAnswers {
  std::string path;  // what the request was planned with: JoinDir, or the chosen set's file
  std::string name;  // the joined file's name the user gave; empty: the one the set records
  std::vector<Question> asked;
};

// The folder picker: (start folder, prompt) -> chosen folder, or "" when cancelled.
using BrowseForFolderFn = std::function<std::string(const std::string&, const std::string&)>;

inline constexpr const char* kJoinPrompt = "Выберите директорию";

// The folder a request of join mode ("Склеить", "Проверить", "Восстановить") works on: the
// dropped one, else the one chosen in the picker, with a trailing separator once it may hold a
// set; empty when the picker was cancelled.
std::string SetFolderFor(JoinState& state, const BrowseForFolderFn& browse,
                         const std::string& start);

// The click of "Склеить" up to the long work: asks for a folder unless a drop supplied it, plans
// the join and asks its questions through `boxes`; where the folder holds several sets, or the
// set gives no name the system can hold, asks through `dialogs` and plans again. A refusal is
// shown. nullopt when the request ended there (cancelled, refused, or a question answered No).
// `answers` gets what was answered.
std::optional<Work> PlanJoinRequest(JoinState& state, const BrowseForFolderFn& browse,
                                    const std::string& start, MessageBoxes& boxes,
                                    SetDialogs& dialogs, JoinAnswers* answers = nullptr);

// A drop onto "Склеить": the first dropped item is the folder, or a file of a set. As
// PlanJoinRequest.
std::optional<Work> PlanJoinDrop(JoinState& state, const std::vector<std::string>& dropped,
                                 const BrowseForFolderFn& browse, const std::string& start,
                                 MessageBoxes& boxes, SetDialogs& dialogs,
                                 JoinAnswers* answers = nullptr);

// The click of "Проверить" (Action::kVerify), "Восстановить" (Action::kRepair) or "Добавить"
// (Action::kProtect, writing `recovery` recovery pieces): as PlanJoinRequest, but no name is
// asked for: none of them writes a joined file.
std::optional<Work> PlanSetRequest(Action action, JoinState& state, const BrowseForFolderFn& browse,
                                   const std::string& start, MessageBoxes& boxes,
                                   SetDialogs& dialogs, RecoveryAmount recovery = {});

// Takes `path` as a drop does, without planning: true, with the dropped state set, when it may
// hold a set (a folder with pieces or recovery files, or a file of a set, as TakeSetFile takes
// it: the join judges the rest); else the state is cleared and `refusal` is what the window says.
bool TakeDroppedFolder(JoinState& state, const std::string& path, MessageBoxRequest& refusal);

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

// After a join that failed in a way the user can answer, asks and plans the join so answered:
// a damaged piece (join anyway? the joined file will be damaged), or a name the set gave only
// once its repair had brought its info back, which the system cannot hold (under which name?).
// What `answers` holds is not asked again. nullopt for any other outcome, a No or a cancel.
std::optional<Work> PlanJoinFollowUp(JoinAnswers& answers, const Outcome& outcome,
                                     MessageBoxes& boxes, SetDialogs& dialogs);

// Whether PlanJoinFollowUp has a question for `outcome`: its question then says how the join
// ended, in place of the outcome's message.
bool HasFollowUp(const Outcome& outcome);

// After the work: a completed join ends the dropped state.
void FinishJoin(JoinState& state, const Outcome& outcome);

}  // namespace velmo
