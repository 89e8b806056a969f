// The split: cuts one file into numbered pieces with the info file and the verification record
// beside them, in a staging folder first, then moved into place as one commit that a crash can
// only roll back or forward. Planned on the caller's thread, run anywhere.
//
//   Planned<SplitJob> job = PlanSplit({"/home/ann/film.mkv", 100 << 20, "/home/ann/film_vlm/"});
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
#include "job.h"

namespace velmo {

// The piece size the window starts with, and the one velmo-cli takes without -b.
inline constexpr std::int64_t kDefaultPieceSize = 1340000;
// The most pieces a numbered set may have (Velmo's own: kMaxPieces).
inline constexpr int kMaxNumberedPieces = 999999;
// What the pieces folder's suggested name ends in.
inline constexpr const char* kFolderSuffix = "_vlm";

struct SplitRequest {
  std::string source;        // absolute path text of the file to split
  std::int64_t piece_size = kDefaultPieceSize;
  std::string pieces_folder;  // absolute path text; created, with missing levels, when absent
  int recovery_pieces = 0;    // PAR 2.0 recovery volumes to write beside the set
  int recovery_percent = 0;   // or as a percentage of the pieces, rounded up
  // Pieces any tool joins: NAME.001, NAME.002, … (more digits past 999) with NAME.crc (a file
  // commander's record of the name, size and CRC-32) and the record NAME.xxh128, instead of
  // 001.div … with fileinfo.inf.
  bool numbered = false;
  // For measuring only: what the copy does. Hashing off writes no record.
  CopyOptions copy;
};

// The suggested pieces folder name for `source`: its name without its last four characters,
// then "_vlm"; empty when the name is too short to cut.
std::string DefaultFolderName(const std::string& source);

// The pieces folder for `source`: a folder `name` beside it, or (name empty and `beside`) the
// source's own folder. Ends in the separator. kNoFolderName for an empty name not beside.
std::optional<Problem> PiecesFolderFor(const std::string& source, const std::string& name,
                                       bool beside, std::string& folder);

class SplitJob : public Job {
 public:
  struct Body;
  explicit SplitJob(std::unique_ptr<Body> body);

  int PieceCount() const;
  const std::string& PiecesFolder() const;  // ends in the separator
};

// Makes every check and refusal of the request; writes nothing, except that it finishes a
// commit a crash interrupted in the pieces folder. The job holds the folder's lock until it is
// destroyed.
Planned<SplitJob> PlanSplit(const SplitRequest& request);

}  // namespace velmo
