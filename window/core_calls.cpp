#include "core_calls.h"

#include <memory>
#include <utility>

#include "presenter.h"
#include "recovery.h"

namespace velmo {

namespace {

// The job, held until its one run has ended.
template <typename Job>
WorkThread::Body RunOnce(Job job) {
  auto held = std::make_shared<std::optional<Job>>(std::move(job));
  return [held](const ProgressFn& progress) {
    Outcome outcome = (*held)->Run(progress);
    held->reset();
    return outcome;
  };
}

}  // namespace

std::optional<Work> PlanSplitWork(const SplitRequest& request, MessageBoxes& boxes) {
  Planned<SplitJob> job = PlanSplit(request);
  if (!job) {
    boxes.Show(MessageFor(Action::kSplit, job.problem()));
    return std::nullopt;
  }
  if (!AskQuestions(*job, boxes)) return std::nullopt;
  const std::int64_t total = job->TotalBytes();
  return Work{total, RunOnce(std::move(*job))};
}

std::optional<Work> PlanJoinWork(const JoinRequest& request, MessageBoxes& boxes,
                                 const std::vector<Question>& asked,
                                 std::vector<Question>* answered) {
  Planned<JoinJob> job = PlanJoin(request);
  if (!job) {
    boxes.Show(MessageFor(Action::kJoin, job.problem()));
    return std::nullopt;
  }
  if (!AskQuestions(*job, boxes, asked, answered)) return std::nullopt;
  const std::int64_t total = job->TotalBytes();
  const bool repairs_first = job->RepairsFirst();
  return Work{total, RunOnce(std::move(*job)), repairs_first};
}

Work VerifyWork(const std::string& folder) {
  return Work{0, [folder](const ProgressFn& progress) {
                return VerifySet(VerifyRequest{folder}, progress);
              }};
}

std::optional<Work> PlanRepairWork(const std::string& folder, MessageBoxes& boxes) {
  Planned<RepairJob> job = PlanRepair(RepairRequest{folder});
  if (!job) {
    boxes.Show(MessageFor(Action::kRepair, job.problem()));
    return std::nullopt;
  }
  if (!AskQuestions(*job, boxes)) return std::nullopt;
  return Work{0, RunOnce(std::move(*job))};
}

}  // namespace velmo
