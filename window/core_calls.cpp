/*
 * Turns a request into work for the window: one template plans the job, reports a refusal, asks
 * the questions and wraps the job in a callable. The functions below it differ only in the
 * planner, the action that words a refusal, and which optional arguments they forward. An empty
 * result means that nothing is left to run.
 */
#include "core_calls.h"

#include <memory>
#include <type_traits>
#include <utility>

#include "presenter.h"
#include "protect.h"
#include "repair.h"
#include "verify.h"

namespace velmo {

namespace {

// Every job the same way: planned, its refusal shown, its questions asked (but those in
// `asked`), then held until its one run has ended.
template <typename Job, typename Request>
std::optional<Work> Plan(Planned<Job> (*plan)(const Request&), Action action,
                         const Request& request, MessageBoxes& boxes,
                         const std::vector<Question>& asked = {},
                         std::vector<Question>* answered = nullptr, Refusal* refusal = nullptr) {
  Planned<Job> job = plan(request);
  if (!job) {
    // Exactly one route is taken: a caller that passes `refusal` gets the problem and no box
    // appears.
    if (refusal != nullptr)
      *refusal = job.problem();
    else
      boxes.Show(MessageFor(action, job.problem()));
    return std::nullopt;
  }
  // `refusal` stays untouched here, so a caller can tell a declined question from a refused plan.
  if (!AskQuestions(*job, boxes, asked, answered)) return std::nullopt;
  Work work;
  // Read before the move below, which leaves `job` unfit for use.
  work.total = job->TotalBytes();
  if constexpr (std::is_same_v<Job, JoinJob>) work.repairs_first = job->RepairsFirst();
  // Shared, so that copies of the body refer to the same job.
  auto held = std::make_shared<std::optional<Job>>(std::move(*job));
  work.body = [held](const ProgressFn& progress) {
    Outcome outcome = (*held)->Run(progress);
    // Empties the optional for every copy; a second call would dereference nothing.
    held->reset();
    return outcome;
  };
  return work;
}

}  // namespace

// Takes no `refusal`, so a refused split is always shown in a box.
std::optional<Work> PlanSplitWork(const SplitRequest& request, MessageBoxes& boxes) {
  return Plan(&PlanSplit, Action::kSplit, request, boxes);
}

std::optional<Work> PlanJoinWork(const JoinRequest& request, MessageBoxes& boxes,
                                 const std::vector<Question>& asked,
                                 std::vector<Question>* answered, Refusal* refusal) {
  return Plan(&PlanJoin, Action::kJoin, request, boxes, asked, answered, refusal);
}

std::optional<Work> PlanVerifyWork(const std::string& path, MessageBoxes& boxes, Refusal* refusal) {
  return Plan(&PlanVerify, Action::kVerify, VerifyRequest{path}, boxes, {}, nullptr, refusal);
}

std::optional<Work> PlanRepairWork(const std::string& path, MessageBoxes& boxes, Refusal* refusal) {
  return Plan(&PlanRepair, Action::kRepair, RepairRequest{path}, boxes, {}, nullptr, refusal);
}

std::optional<Work> PlanProtectWork(const std::string& path, int pieces, int percent,
                                    MessageBoxes& boxes, Refusal* refusal) {
  return Plan(&PlanProtect, Action::kProtect, ProtectRequest{path, pieces, percent}, boxes, {},
              nullptr, refusal);
}

}  // namespace velmo
