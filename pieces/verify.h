// The check of a set, which writes nothing: with a record, the piece list and every piece's
// hash; without one that vouches, the recovery files' checksums where there are any, else the
// shape every set of the format has. Names every damaged piece, and says whether the recovery
// files can mend what is wrong.
//
//   Planned<VerifyJob> job = PlanVerify({"/media/stick/film_vlm/"});
//   Outcome outcome = job->Run(progress);   // kDone, or kFailed naming each damaged piece
#pragma once

#include <memory>
#include <string>

#include "job.h"

namespace velmo {

struct VerifyRequest {
  std::string pieces_folder;  // absolute path text of the folder, or of a file of the set
};

class VerifyJob : public Job {
 public:
  struct Body;
  explicit VerifyJob(std::unique_ptr<Body> body);
};

// Takes the folder's lock, shared (checks may run side by side, never beside a split, join or
// repair of it); an interrupted commit is refused (the next split, join or repair rolls it back).
// Asks nothing.
Planned<VerifyJob> PlanVerify(const VerifyRequest& request);

}  // namespace velmo
