// Where the PAR 2.0 library meets the platform layer: a set's folder as the library's Folder,
// the split's recovery files planned and written, and the library's failures as problems. The
// files are "fileinfo.par2" and "fileinfo.volNNN+MMM.par2", as par2cmdline names them, so
// `par2 repair fileinfo.par2` and MultiPar rebuild a set without Velmo.
//
//   RecoveryFiles files = PlanRecoveryFiles(inputs, 10, piece_size);  // names and sizes
//   WriteRecoveryFiles(stage, inputs, 10, piece_size, progress);
#pragma once

#include <cstdint>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hash.h"
#include "par2.h"
#include "platform.h"
#include "problem.h"

namespace velmo {

// A file of a set by name and length, in set order.
using SetInputs = std::vector<std::pair<std::string, std::int64_t>>;

// The recovery files of a set, and their sizes, before anything is written.
struct RecoveryFiles {
  std::vector<std::string> names;
  std::int64_t bytes = 0;
  std::int64_t largest = 0;      // the largest of them
  std::int64_t input_bytes = 0;  // what the writer reads, for progress
};

// The files a split of `inputs` (the pieces, then the info file and the record) writes for
// `recovery_pieces` recovery volumes of one piece's worth each. Throws ProblemError for a set the
// format cannot hold.
// `base` names them: "fileinfo.par2", "fileinfo.vol…" for Velmo's own sets.
RecoveryFiles PlanRecoveryFiles(const SetInputs& inputs, int recovery_pieces,
                                std::int64_t piece_size, const std::string& base = "fileinfo");

// Writes the recovery files for the set staged in `stage` (reading its files there), into
// `stage`, each durable; returns their names. Progress in bytes of the inputs read. Throws
// FileError, ProblemError, StopRequested.
std::vector<std::string> WriteRecoveryFiles(const os::Folder& stage, const SetInputs& inputs,
                                            int recovery_pieces, std::int64_t piece_size,
                                            const ProgressFn& progress,
                                            const std::string& base = "fileinfo");

// The plan of those files, as the library takes it.
par2::Plan RecoveryPlan(const SetInputs& inputs, int recovery_pieces, std::int64_t piece_size,
                        const std::string& base = "fileinfo");

// The writer's folder: reads the set's files in `from`, writes the recovery files new into `to`
// (a working folder; the same for the split, which stages the set there).
class WriterFolder : public par2::Folder {
 public:
  WriterFolder(const os::Folder& from, const os::Folder& to) : from_(from), to_(to) {}
  std::unique_ptr<par2::Source> OpenRead(const std::string& name) override;
  std::unique_ptr<par2::Sink> OpenWrite(const std::string& name) override;
  // Makes every file written durable and closes it; returns their names.
  std::vector<std::string> SyncWritten();

 private:
  const os::Folder& from_;
  const os::Folder& to_;
  std::mutex m_;
  std::vector<std::pair<std::string, std::shared_ptr<os::File>>> written_;
};

// The recovery files present in `folder`: ours first, then any other "*.par2" (made by par2 or
// MultiPar for the set).
std::vector<std::string> RecoveryFileNames(const os::Folder& folder);

// The library's failure as the problem the user is told of, about `folder`.
Problem ProblemOf(const par2::Par2Error& error, const os::Folder& folder);

// The set's folder for the library. Files are read as pieces are (never through a link); the
// state of each is kept, so a file changed meanwhile can be told; a file read whole from its
// start gets its XXH3-128 on the way. What the library rebuilds goes into the working folder
// named by WriteInto: under its own name for a name of the set, under a working name (never
// moved into place) for any other a recovery file speaks for.
class ParFolder : public par2::Folder {
 public:
  explicit ParFolder(const os::Folder& from, std::function<bool(std::string_view)> set_name);
  ~ParFolder() override;
  void WriteInto(const os::Folder& to) { to_ = &to; }

  std::unique_ptr<par2::Source> OpenRead(const std::string& name) override;
  std::unique_ptr<par2::Sink> OpenWrite(const std::string& name) override;

  // Makes every file written durable and closes it; returns those of the set's names.
  std::vector<std::string> SyncWritten();
  // The first file read that has changed since it was opened, or nullopt; `replaced` were put
  // in place since, on purpose.
  std::optional<std::string> Changed(const std::vector<std::string>& replaced = {}) const;
  // The hash of `name`'s bytes where they were read whole, in order, and nothing changed it.
  std::optional<Hash128> HashRead(const std::string& name) const;

  struct Read;

 private:
  const os::Folder& from_;
  std::function<bool(std::string_view)> set_name_;
  const os::Folder* to_ = nullptr;
  std::vector<std::shared_ptr<Read>> read_;
  std::vector<std::pair<std::string, std::shared_ptr<os::File>>> written_;
  int others_ = 0;
};

// par2 options whose progress goes to `progress`.
par2::Options Par2Options(const ProgressFn& progress);

}  // namespace velmo
