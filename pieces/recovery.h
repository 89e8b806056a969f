// PAR 2.0 recovery files beside a piece set: written by the split with -r, used by the repair
// and by a join that finds pieces lost or damaged. The files are "fileinfo.par2" and
// "fileinfo.volNNN+MMM.par2", as par2cmdline names them, so `par2 repair fileinfo.par2` and
// MultiPar rebuild a set without Velmo.
//
//   Planned<RepairJob> job = PlanRepair({"/media/stick/film_vlm/"});
//   Outcome outcome = job->Run(progress);   // rebuilt pieces named in a kRepaired note
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"
#include "problem.h"

namespace velmo {

// The recovery files of a set, and their sizes, before anything is written.
struct RecoveryFiles {
  std::vector<std::string> names;
  std::int64_t bytes = 0;
  std::int64_t largest = 0;      // the largest of them
  std::int64_t input_bytes = 0;  // what the writer reads, for progress
};

// The files a split of `inputs` (name, length: the pieces, then the info file and the record)
// writes for `recovery_pieces` recovery volumes of one piece's worth each. Throws ProblemError
// (kUnexpected) for a set the format cannot hold.
RecoveryFiles PlanRecoveryFiles(const std::vector<std::pair<std::string, std::int64_t>>& inputs,
                                int recovery_pieces, std::int64_t piece_size);

// Writes the recovery files for the set staged in `stage` (reading its files there), into
// `stage`, each durable. Progress in bytes of the inputs read. Throws FileError, ProblemError,
// StopRequested.
void WriteRecoveryFiles(const os::Folder& stage,
                        const std::vector<std::pair<std::string, std::int64_t>>& inputs,
                        int recovery_pieces, std::int64_t piece_size,
                        const std::function<bool(std::int64_t done, std::int64_t total)>& progress);

// The recovery files present in `folder`.
std::vector<std::string> RecoveryFileNames(const os::Folder& folder);

// What a scan of a set against its recovery files found.
struct RecoveryScan {
  bool usable = false;              // a recovery set describing every file was found
  std::vector<std::string> broken;  // files missing or damaged, by the set's own checksums
  bool repairable = false;
  int missing_slices = 0;
  int recovery_slices = 0;
};

// Reads every file of the set and the recovery files; writes nothing. Throws FileError,
// StopRequested.
RecoveryScan ScanWithRecovery(const os::Folder& folder, const ProgressFn& progress = {});

// Rebuilds the files `scan` found broken into a staging folder, checks them (against the
// record, where the record belongs to the set) and moves them into place, the broken ones going
// when that is durable. Call it holding the folder's lock. Throws FileError, ProblemError
// (kNotRepairable when the scan says so, nothing written), StopRequested.
std::vector<std::string> RebuildFromRecovery(const os::Folder& folder, const ProgressFn& progress);

struct RepairRequest {
  std::string pieces_folder;  // absolute path text
};

class RepairJob {
 public:
  RepairJob(RepairJob&&) noexcept;
  RepairJob& operator=(RepairJob&&) noexcept;
  ~RepairJob();

  // A repair asks nothing: what it replaces is lost or damaged already.
  const std::vector<Question>& Questions() const;
  void ConfirmAll() {}

  // Scans the set against its recovery files and rebuilds what is lost or damaged. Done (with a
  // kRepaired note naming what was rebuilt, none when nothing was missing) when the set is whole;
  // kNotRepairable, with nothing changed, when it cannot be. Shows nothing, never throws, runs
  // once.
  Outcome Run(const ProgressFn& progress = {});

  struct Impl;

 private:
  explicit RepairJob(std::unique_ptr<Impl> impl);
  friend Planned<RepairJob> PlanRepair(const RepairRequest&);
  std::unique_ptr<Impl> impl_;
};

// Takes the folder's lock and finds its recovery files; kNoRecovery when there are none.
Planned<RepairJob> PlanRepair(const RepairRequest& request);

}  // namespace velmo
