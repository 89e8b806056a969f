// A set checked against its recovery files, and what they show lost or damaged rebuilt. The
// recovery files are evidence, never instructions: they speak only for the set's own files (its
// pieces by number, the info file, the record); a file they name beyond those is neither checked
// nor written into place, and is said to be ignored.
//
//   SetRepairer repairer(folder);             // folder locked by the caller
//   const RecoveryCheck& check = repairer.Scan(progress, 0);
//   if (!check.broken.empty()) repairer.Rebuild(progress);   // staged, checked, committed
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "job.h"
#include "platform.h"

namespace velmo {

// What the recovery files say of a set.
struct RecoveryCheck {
  bool usable = false;              // a recovery set describing the set's files was found
  std::vector<std::string> broken;  // set files lost or damaged by their checksums, in set order
  std::vector<std::string> lost;    // of those, the ones not there at all
  std::vector<std::string> ignored;  // names they speak for that are not the set's
  int sets_ignored = 0;  // recovery sets whose claims nothing in the folder could back
  bool repairable = false;
  int missing_slices = 0;
  int recovery_slices = 0;
  int pieces_lost = 0;      // broken files, and what the recovery slices can rebuild in pieces
  int pieces_rebuildable = 0;
};

class SetRepairer {
 public:
  // `set_names`: the names the recovery files may speak for (a Velmo set's own by default).
  explicit SetRepairer(const os::Folder& folder,
                       std::function<bool(std::string_view)> set_names = {});
  ~SetRepairer();
  SetRepairer(const SetRepairer&) = delete;
  SetRepairer& operator=(const SetRepairer&) = delete;

  // The recovery files in the folder (none: nothing to scan with).
  const std::vector<std::string>& RecoveryFiles() const;
  // The bytes a scan reads, for a job's total.
  std::int64_t ScanBytes() const;

  // Reads every file of the set and the recovery files; writes nothing. Progress from `base`
  // bytes of `progress`. Throws FileError, ProblemError, StopRequested.
  const RecoveryCheck& Scan(Progress& progress, std::int64_t base);

  // After a scan that found something broken: rebuilds it into a working folder, checks each
  // file (its recovery checksums, the record where the record is the set's) and that nothing
  // read has changed meanwhile, and commits. kNotRepairable (nothing written) when the scan says
  // it cannot. Returns the names rebuilt. Progress grows by what the rebuild reads and writes.
  std::vector<std::string> Rebuild(Progress& progress);

  // The XXH3-128 of a file the scan read whole and in order, where nothing changed it since.
  std::optional<Hash128> HashRead(const std::string& name) const;
  // The first file read that changed since the scan opened it.
  std::optional<std::string> Changed() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The problem a scan's finding is, for a set that cannot be mended: need against have.
Problem NotRepairable(const os::Folder& folder, const RecoveryCheck& check);

// Adds to `outcome` a problem for each file the scan found lost or damaged, by the recovery
// files' evidence, after its main one.
void AddBroken(const os::Folder& folder, const RecoveryCheck& check, Outcome& outcome);

// What a scan found to say whatever the job's end: the names the recovery files speak for that
// are not the set's, and the recovery sets nothing in the folder backs.
void AddScanNotes(const RecoveryCheck& check, std::vector<Note>& notes);

}  // namespace velmo
