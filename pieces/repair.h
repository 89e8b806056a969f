// The repair of a set from its recovery files, without joining it: what they show lost or
// damaged is rebuilt, checked and moved into place; the set is called whole only when its own
// checks say so afterwards.
//
//   Planned<RepairJob> job = PlanRepair({"/media/stick/film_vlm/"});
//   Outcome outcome = job->Run(progress);   // rebuilt files named in a kRepaired note
#pragma once

#include <memory>
#include <string>

#include "job.h"

namespace velmo {

struct RepairRequest {
  std::string pieces_folder;  // absolute path text of the folder, or of a file of the set
};

class RepairJob : public Job {
 public:
  struct Body;
  explicit RepairJob(std::unique_ptr<Body> body);
};

// Takes the folder's lock and finds its recovery files; kNoRecovery when there are none. A
// repair asks nothing: what it replaces is lost or damaged already.
Planned<RepairJob> PlanRepair(const RepairRequest& request);

}  // namespace velmo
