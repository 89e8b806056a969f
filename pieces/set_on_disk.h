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

#include "hash.h"
#include "job.h"
#include "piece_set.h"

namespace velmo {

struct SetOnDisk {
  std::string name;  // the recorded name
  std::vector<PieceFile> pieces;
  // The pieces' hashes, where the record is the set's and lists exactly its pieces.
  std::optional<std::map<std::string, Hash128>> record;
  bool stale_record = false;     // a record is there, but another set's
  std::optional<Problem> doubt;  // without a usable record: what breaks the set's shape
  std::int64_t total = 0;
};

// Reads the info file, the pieces and the record in the order the join has always taken them:
// the info file first, then the count of pieces, then the name; then the record's checks. Throws
// ProblemError for what refuses the set (no info file, no pieces, a bad name, a piece missing,
// foreign or empty, a bad record), FileError when the folder cannot be read.
SetOnDisk ReadSet(const os::Folder& folder);

// Hashes every piece of `set` (which has a record) and calls `damaged` for each that does not
// match it. Progress from `base` bytes. Throws FileError, StopRequested.
void CheckPieces(const os::Folder& folder, const SetOnDisk& set, Progress& progress,
                 std::int64_t base, const std::function<void(const std::string&)>& damaged);

// What recovery files can mend: lost, truncated and damaged files of the set.
bool Mendable(ProblemCode code);

}  // namespace velmo
