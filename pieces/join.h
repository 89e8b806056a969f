// The join: recreates a split file from its pieces folder, checking every piece while it copies,
// into a working file that takes the recorded name only once it is whole and durable. Where the
// record cannot vouch for the pieces (missing, stale, damaged, or they do not match it) and
// recovery files are there, their checksums decide first: what they show lost or damaged is
// rebuilt, or the join is refused naming it.
//
//   Planned<JoinJob> job = PlanJoin({"/media/stick/film_vlm/"});
//   if (!job) return Show(job.problem());
//   for (const Question& q : job->Questions()) if (!Ask(q)) return;
//   job->ConfirmAll();
//   Outcome outcome = job->Run(progress);   // outcome.follow_up: join a damaged set anyway?
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "copy_engine.h"
#include "job.h"

namespace velmo {

struct JoinRequest {
  // Absolute path text of the pieces folder, or of any file of the set (a piece, Velmo's
  // fileinfo.inf, a commander's .crc), which picks that set where the folder holds several.
  std::string pieces_folder;
  // Where the joined file goes (absolute; made when it is not there yet); empty for the pieces
  // folder itself.
  std::string output_folder;
  // Join even where a piece does not match its checksum: the user was told the file will be
  // damaged, and said yes. A lost piece is never joined over.
  bool accept_damaged = false;
  // For measuring only: what the copy does. Hashing off checks no piece.
  CopyOptions copy;
  // The joined file's name; empty: the name the set records (a set that records none, such as
  // GNU split's, is refused asking for one).
  std::string name;
};

// The request that answers Yes to an outcome's follow-up question; false when the question is
// not one a join request can answer.
bool Answer(JoinRequest& request, const Question& follow_up);

class JoinJob : public Job {
 public:
  struct Body;
  explicit JoinJob(std::unique_ptr<Body> body);

  const std::string& TargetPath() const;  // the file the join writes, as planned
  // Pieces are known to be lost or damaged and recovery files are there: the run repairs first.
  bool RepairsFirst() const;
};

// Makes every check of the set and says what must be asked; writes nothing, except that it
// finishes what killed runs left in the folders. The job holds the folders' locks until it is
// destroyed.
Planned<JoinJob> PlanJoin(const JoinRequest& request);

}  // namespace velmo
