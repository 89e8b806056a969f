// The join: recreates a split file from its pieces folder, checking every piece against the
// set's record while it copies, into a working file that takes the recorded name only once it is
// whole and durable. And the check of a set, which writes nothing.
//
//   Planned<JoinJob> job = PlanJoin({"/media/stick/film_vlm/"});
//   if (!job) return Show(job.problem());
//   for (const Question& q : job->Questions()) if (!Ask(q)) return;
//   job->ConfirmAll();
//   Outcome outcome = job->Run(progress);
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "copy_engine.h"
#include "problem.h"

namespace velmo {

struct JoinRequest {
  std::string pieces_folder;  // absolute path text
  // Where the joined file goes (absolute); empty for the pieces folder itself.
  std::string output_folder;
  // Join even where a piece does not match the record: the user was told the file will be
  // damaged, and said yes.
  bool accept_damaged = false;
  // For measuring only: what the copy does. Hashing off checks no piece.
  CopyOptions copy;
};

struct VerifyRequest {
  std::string pieces_folder;  // absolute path text
};

class JoinJob {
 public:
  JoinJob(JoinJob&&) noexcept;
  JoinJob& operator=(JoinJob&&) noexcept;
  ~JoinJob();

  std::int64_t TotalBytes() const;        // the pieces' bytes in all
  const std::string& TargetPath() const;  // the file the join writes
  const std::vector<Question>& Questions() const;
  void ConfirmAll();
  // Pieces are lost or damaged and recovery files can rebuild them: the run repairs first.
  bool RepairsFirst() const;

  // Copies the pieces into a working file, checking each against the record, makes it durable
  // and gives it the recorded name only when all is well. Shows nothing and never throws. A
  // failure or a stop leaves nothing of this run behind. Runs once; the questions must have
  // been confirmed.
  Outcome Run(const ProgressFn& progress = {});

  struct Impl;

 private:
  explicit JoinJob(std::unique_ptr<Impl> impl);
  friend Planned<JoinJob> PlanJoin(const JoinRequest&);
  std::unique_ptr<Impl> impl_;
};

// Makes every check of the set and says what must be asked; writes nothing, except that it
// finishes a commit a crash interrupted in the pieces folder. The job holds the folders' locks
// until it is destroyed.
Planned<JoinJob> PlanJoin(const JoinRequest& request);

// Checks the set without writing anything: with a record, the piece list and every piece's
// hash; without one, the shape every set of the format has. Names every damaged piece. Never
// throws.
Outcome VerifySet(const VerifyRequest& request, const ProgressFn& progress = {});

}  // namespace velmo
