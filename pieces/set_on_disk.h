// A pieces folder read as a set: its recorded name, its pieces, and what its record says of
// them; and the pieces checked against that record. Shared by the join, the check and the
// repair, so that each judges a set the same way.
//
//   SetOnDisk set = ReadSet(folder);          // refusals thrown as ProblemError
//   CheckPieces(folder, set, progress, 0, [&](const std::string& piece) { ... damaged ... });
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "digests.h"
#include "hash.h"
#include "job.h"
#include "piece_set.h"
#include "set_kinds.h"

namespace velmo {

// Which set of a folder, and the joined file's name when the user gives one.
struct SetChoice {
  FoundSet found;    // Velmo's own unless said otherwise
  std::string name;  // empty: the name the set records
  bool need_name = true;  // false for a check or a repair, which write no joined file
};

// A digest another tool's check file holds for a piece or for the whole file.
struct DigestCheck {
  DigestKind kind = DigestKind::kCrc32;
  std::string hex;
  std::string file;  // the check file, as the user knows it
};

struct SetOnDisk {
  SetKind kind = SetKind::kVelmo;
  std::string name;  // the recorded name
  std::vector<PieceFile> pieces;
  // The pieces' XXH3-128 hashes, where a record is the set's and lists exactly its pieces.
  std::optional<std::map<std::string, Hash128>> record;
  std::string record_file = std::string(kRecordFileName);
  // Other tools' checks: of each piece, and of the whole file.
  std::map<std::string, std::vector<DigestCheck>> piece_checks;
  std::vector<DigestCheck> whole_checks;
  bool stale_record = false;     // a record is there, but another set's
  std::optional<Problem> doubt;  // without a usable record: what breaks the set's shape
  std::int64_t total = 0;
};

// Reads the info file, the pieces and the record in the order the join has always taken them:
// the info file first, then the count of pieces, then the name; then the record's checks. Throws
// ProblemError for what refuses the set (no info file, no pieces, a bad name, a piece missing,
// foreign or empty, a bad record), FileError when the folder cannot be read.
SetOnDisk ReadSet(const os::Folder& folder, const SetChoice& choice = {});

// True when something vouches for every piece's bytes: a record, or another tool's checks.
bool Vouched(const SetOnDisk& set);

// The names a set's recovery files may speak for: its pieces by number, its info and check files.
std::function<bool(std::string_view)> SetDataNames(const os::Folder& folder,
                                                   const SetChoice& choice);

// Which set of `folder` a request means: the one `file` (a piece or an info or check file of it)
// belongs to, else the only one there. kNoPieces for none, kSeveralSets naming each.
SetChoice ChooseSet(const os::Folder& folder, const std::string& file, const std::string& name);

// What a front end shows of each set in a folder, to let the user pick one.
struct SetSummary {
  std::string label;  // as messages name it: "film.mkv.001…"
  std::string name;   // the joined file's name it records; empty where it records none
  std::string file;   // its first piece, as path text: a request naming it picks this set
  std::int64_t bytes = 0;
  int pieces = 0;
};

// Every set of the folder at `path` (path text), as FindSets finds them. Throws FileError.
std::vector<SetSummary> SummarizeSets(const std::string& path);

// The checks of a set's pieces while they are read: the record's and other tools' digests of
// each piece, and the whole file's. Fed on the copy's hashing threads.
class PieceChecks {
 public:
  PieceChecks(const os::Folder& folder, const SetOnDisk& set, bool record);
  ~PieceChecks();
  // Whole-file checks other than CRC-32 need the pieces' bytes in order, as one reader gives.
  bool NeedsOrder() const;
  // Bytes of piece `i` at `pos`, in order within a piece.
  void See(std::size_t i, std::int64_t pos, const char* data, std::size_t n);
  // Once piece `i` is read, with the copy's XXH3-128 of it: the check it fails, or nullopt.
  std::optional<Problem> Piece(std::size_t i, const Hash128& hash);
  // Once every piece is read: the whole file's check it fails, or nullopt.
  std::optional<Problem> Whole();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads every piece of `set` and calls `damaged` with each problem its checks find (the whole
// file's last). Progress from `base` bytes. Throws FileError, StopRequested.
void CheckPieces(const os::Folder& folder, const SetOnDisk& set, Progress& progress,
                 std::int64_t base, const std::function<void(const Problem&)>& damaged);

// What recovery files can mend: lost, truncated and damaged files of the set.
bool Mendable(ProblemCode code);

}  // namespace velmo
