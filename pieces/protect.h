// Recovery pieces for a set that exists: its pieces read once, each checked against the record
// while the recovery files are made from the same bytes; the files staged and committed as a
// split's are, replacing earlier recovery files of ours only after a question.
//
//   Planned<ProtectJob> job = PlanProtect({"/media/stick/film_vlm/", 0, 10});   // 10%
//   if (!job) return Show(job.problem());
//   for (const Question& q : job->Questions()) if (!Ask(q)) return;
//   job->ConfirmAll();
//   Outcome outcome = job->Run(progress);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "problem.h"

namespace velmo {

struct ProtectRequest {
  std::string pieces_folder;  // absolute path text
  int recovery_pieces = 0;    // PAR 2.0 recovery volumes to write
  int recovery_percent = 0;   // or as a percentage of the pieces, rounded up
};

class ProtectJob {
 public:
  ProtectJob(ProtectJob&&) noexcept;
  ProtectJob& operator=(ProtectJob&&) noexcept;
  ~ProtectJob();

  std::int64_t TotalBytes() const;  // the pieces' bytes, and what the recovery files read more
  // Recovery files of ours are there already: replace them?
  const std::vector<Question>& Questions() const;
  void ConfirmAll();

  // Reads every piece, checking it against the record, makes the recovery files in a staging
  // folder, makes them durable and moves them into place; the earlier ones go once that is
  // durable. A damaged or changed piece fails it with nothing changed. Shows nothing, never
  // throws, runs once; the questions must have been confirmed.
  Outcome Run(const ProgressFn& progress = {});

  struct Impl;

 private:
  explicit ProtectJob(std::unique_ptr<Impl> impl);
  friend Planned<ProtectJob> PlanProtect(const ProtectRequest&);
  std::unique_ptr<Impl> impl_;
};

// Takes the folder's lock, finishes a commit a crash cut off, reads the set (it must have a
// record of its own: kNoUsableRecord) and plans the recovery files; checks the room they need.
// Writes nothing else.
Planned<ProtectJob> PlanProtect(const ProtectRequest& request);

}  // namespace velmo
