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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "copy_engine.h"
#include "piece_set.h"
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

// What a pieces folder holds, once read and checked.
struct SetOnDisk {
  std::string name;  // the recorded name
  std::vector<PieceFile> pieces;
  std::optional<std::map<std::string, Hash128>> record;  // the pieces' hashes, when usable
  bool stale_record = false;     // a record is there, but another set's
  std::optional<Problem> doubt;  // without a usable record: what breaks the set's shape
  std::int64_t total = 0;
};

// Reads the info file, the pieces `names` and the record in the order the join has always
// taken: the info file first, then the count of pieces, then the name; then the record's
// checks. Throws ProblemError for what is refused, FileError.
SetOnDisk ExamineSet(const os::Folder& folder, const std::vector<std::string>& names);

// Checks the set without writing anything: with a record, the piece list and every piece's
// hash; without one, the shape every set of the format has. Names every damaged piece. Never
// throws.
Outcome VerifySet(const VerifyRequest& request, const ProgressFn& progress = {});

}  // namespace velmo
