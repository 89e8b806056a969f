// The window's one meeting place with the core's jobs: a request is planned here (its refusal
// shown, its questions asked) and becomes work for the work thread. The rest of the window
// names no job of the core, so a change in the core's calls changes this file alone.
//
//   if (std::optional<Work> work = PlanSplitWork(request, boxes)) Start(std::move(*work));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "join.h"
#include "message_box.h"
#include "split.h"
#include "work_thread.h"

namespace velmo {

// A planned job as the window runs it.
struct Work {
  std::int64_t total = 0;  // the bytes it will count, as far as known before it runs
  // Runs the job once, on the work's thread, and lets it go (and the folder's lock with it)
  // before it returns.
  WorkThread::Body body;
  bool repairs_first = false;  // a join that first rebuilds lost pieces from recovery files
};

// Plans the split; a refusal is shown, every question asked. nullopt when it ended there.
std::optional<Work> PlanSplitWork(const SplitRequest& request, MessageBoxes& boxes);

// Where a plan's refusal goes: shown when this is null, else kept here for the caller, who may
// meet it (ask the user, plan again) before it is shown.
using Refusal = std::optional<Problem>;

// Plans the join; as PlanSplitWork, but the questions in `asked` (answered Yes for the same
// request before) are not asked again, and each Yes goes into `answered`.
std::optional<Work> PlanJoinWork(const JoinRequest& request, MessageBoxes& boxes,
                                 const std::vector<Question>& asked = {},
                                 std::vector<Question>* answered = nullptr,
                                 Refusal* refusal = nullptr);

// Plans the check of the set at `path` (its folder, or a file of it), which writes nothing.
std::optional<Work> PlanVerifyWork(const std::string& path, MessageBoxes& boxes,
                                   Refusal* refusal = nullptr);

// Plans the repair of the set at `path` from its recovery files; refused where there are none or
// the folder is busy. A repair asks nothing: what it replaces is lost already.
std::optional<Work> PlanRepairWork(const std::string& path, MessageBoxes& boxes,
                                   Refusal* refusal = nullptr);

// Plans recovery pieces for the set at `path` (`pieces` of them, or `percent` of its pieces):
// refused where the set has no record of ours to check it against; asks before replacing the
// recovery files of an earlier split or protect.
std::optional<Work> PlanProtectWork(const std::string& path, int pieces, int percent,
                                    MessageBoxes& boxes, Refusal* refusal = nullptr);

}  // namespace velmo
