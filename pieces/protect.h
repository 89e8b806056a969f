// Recovery pieces for a set that exists: its pieces read once, each checked against the record
// while the recovery files are made from the same bytes; the files staged and committed as a
// split's are, replacing earlier recovery files of ours only after a question.
//
//   Planned<ProtectJob> job = PlanProtect({"/media/stick/film_vlm/", 0, 10});   // 10%
//   if (!job) return Show(job.problem());
//   for (const Question& q : job->Questions()) if (!Ask(q)) return;
//   job->ConfirmAll();
//   Outcome outcome = job->Run(progress);   // recovery_pieces: how many were written
#pragma once

#include <memory>
#include <string>

#include "job.h"

namespace velmo {

struct ProtectRequest {
  std::string pieces_folder;  // absolute path text of the folder, or of a file of the set
  int recovery_pieces = 0;    // PAR 2.0 recovery volumes to write
  int recovery_percent = 0;   // or as a percentage of the pieces, rounded up
};

class ProtectJob : public Job {
 public:
  struct Body;
  explicit ProtectJob(std::unique_ptr<Body> body);
};

// Takes the folder's lock, finishes what killed runs left there, reads the set (Velmo's own,
// with a record of its own: else kNoUsableRecord) and plans the recovery files, checking the
// room they need; asks before replacing our recovery files there (kReplaceRecovery). A run
// with a damaged or changed piece fails with nothing changed.
Planned<ProtectJob> PlanProtect(const ProtectRequest& request);

}  // namespace velmo
