// PAR 2.0 (Parity Volume Set 2.0) recovery files for a piece set: plan them, write them, check a
// set against them and rebuild what is lost, compatible with par2cmdline and MultiPar.
//
// The library touches no file itself: everything goes through Folder, Source and Sink, which
// the caller implements on its own file layer. Work is spread over threads it starts and always
// joins before returning; errors from the caller's interfaces propagate as they were thrown.
//
// Writing (one slice per piece, or q = ceil(piece / 1 GiB) slices for larger pieces):
//   Plan plan = PlanRecovery(inputs, recovery_pieces, piece_size);   // names and exact sizes
//   Status s = WriteRecovery(plan, folder);      // writes plan.files via folder.OpenWrite
// Checking and repairing:
//   Repairer r(folder);
//   r.Scan(recovery_file_names);                 // reads packets, checks every input file
//   if (!r.Report().AllIntact() && r.Report().Repairable()) r.Repair();
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmo::par2 {

struct GfKernel;

// Bytes to read. ReadAt may run on any of the library's threads, but never concurrently for one
// Source. Both throw on failure (whatever the caller's layer throws).
class Source {
 public:
  virtual ~Source() = default;
  virtual std::uint64_t Length() = 0;
  // Reads exactly n bytes at offset; offset + n <= Length().
  virtual void ReadAt(std::uint64_t offset, void* buffer, std::size_t n) = 0;
};

// Bytes to write, at any offset, in any order; the file ends up as long as the furthest byte
// written. Calls for one Sink never overlap in time; they may come from any thread.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void WriteAt(std::uint64_t offset, const void* data, std::size_t n) = 0;
  // Reads back n bytes this sink wrote; used to check a rebuilt file of several slices.
  virtual void ReadAt(std::uint64_t offset, void* buffer, std::size_t n) = 0;
};

// The folder of the set, by plain file names (no separators). Called one call at a time, from
// the caller's thread or the library's; the Sources and Sinks it gives are used from the
// library's threads. The library keeps a bounded number of Sources open at once (whatever the
// count of files), opening a file again by its name when it needs it again.
class Folder {
 public:
  virtual ~Folder() = default;
  // The file of that name, or nullptr when there is none.
  virtual std::unique_ptr<Source> OpenRead(const std::string& name) = 0;
  // A new, empty file that will hold `name` (the caller decides where: e.g. a staging folder).
  virtual std::unique_ptr<Sink> OpenWrite(const std::string& name) = 0;
};

// Called on the caller's thread with bytes processed so far and their expected total; false
// asks the work to stop, which it does within a fraction of a second with Status::kStopped.
using ProgressFn = std::function<bool(std::uint64_t done, std::uint64_t total)>;

struct Options {
  unsigned threads = 0;              // 0: std::thread::hardware_concurrency()
  ProgressFn progress;               // may be empty
  std::size_t memory = 40u << 20;    // buffers of the encoder/decoder, in bytes
  const GfKernel* kernel = nullptr;  // nullptr: the fastest this processor runs
};

enum class Status {
  kDone,
  kStopped,     // the progress callback asked to stop
  kImpossible,  // Repair: more slices missing than recovery slices (nothing was written)
};

// What went wrong, for the caller to tell the user in its own words; what() is English, for
// logs only.
enum class Par2ErrorKind {
  // PlanRecovery: a set PAR 2.0 cannot hold (over 32768 input or recovery slices, an empty or
  // repeated file name, an empty file, no files, a piece size of 0).
  kUnrepresentable,
  // An input or recovery file was missing, of another length or of other content when read
  // again than when it was first read or planned: changed by someone else meanwhile.
  kInputChanged,
  // Repair: a rebuilt slice or file does not match the checksum the set records, although
  // every input it was made from did (the recovery data is inconsistent with the set).
  kRebuiltMismatch,
  // Repair: the recovery slices found, though enough in number, cannot rebuild the lost ones
  // (their equations are dependent).
  kRecoveryUnusable,
  // A call out of order or a broken promise of the library's own (a bug).
  kInternal,
};

// Thrown for what the library cannot do with the set; errors of the caller's Folder, Source and
// Sink pass through as they were thrown.
class Par2Error : public std::runtime_error {
 public:
  Par2Error(Par2ErrorKind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}
  Par2ErrorKind Kind() const { return kind_; }

 private:
  Par2ErrorKind kind_;
};

// ---- Writing

struct InputFile {
  std::string name;
  std::uint64_t length = 0;
};

struct PlannedFile {
  std::string name;
  std::uint64_t size = 0;             // exact, in bytes
  std::uint32_t first_exponent = 0;   // of its recovery slices
  std::uint32_t recovery_slices = 0;  // 0 for the index file
};

struct Plan {
  std::vector<InputFile> inputs;  // as given, in set order
  std::uint64_t slice_size = 0;   // a multiple of 4
  std::uint32_t slices_per_piece = 1;
  std::uint32_t input_slices = 0;  // over all inputs
  std::uint32_t recovery_slices = 0;
  std::string creator;             // the Creator packet's text
  std::vector<PlannedFile> files;  // the index "<base>.par2", then one volume per recovery piece
  std::uint64_t TotalSize() const;
};

// Pieces up to this size are one slice each; larger ones are cut into equal slices below it
// (par2cmdline and MultiPar mishandle larger slices).
inline constexpr std::uint64_t kMaxSliceSize = std::uint64_t{1} << 30;
// Recovery slices a plan may ask for.
inline constexpr std::uint32_t kMaxRecoverySlices = 32768;

// The files WriteRecovery will write for `inputs` (every file of the set, in set order, each
// non-empty, names unique) with `recovery_pieces` volumes of one piece's worth of recovery data
// each; `piece_size` is the set's (largest) piece size. Volumes are named as par2cmdline names
// them: "<base>.volFFF+CC.par2"; each is one piece's worth of recovery data plus the packets
// every file repeats: about 25 KiB more than a piece for 100 pieces, 240 KiB for 999. Writes
// nothing. Throws Par2Error for a set PAR 2.0 cannot hold
// (over 32768 input slices, too many recovery slices, an empty or duplicate file).
Plan PlanRecovery(const std::vector<InputFile>& inputs, std::uint32_t recovery_pieces,
                  std::uint64_t piece_size, const std::string& base_name = "fileinfo",
                  const std::string& creator = "Created by Velmo (velmo@example.org)");

// Writes every file of `plan`, each through folder.OpenWrite, reading the inputs through
// folder.OpenRead (each must still have its planned length: else Par2Error). Memory stays within
// about options.memory plus a few MiB whatever the sizes. kStopped leaves partial files, which
// are the caller's to remove.
Status WriteRecovery(const Plan& plan, Folder& folder, const Options& options = {});

// ---- Checking and repairing

enum class FileStatus { kIntact, kMissing, kDamaged };

struct FileCheck {
  std::string name;
  std::uint64_t length = 0;  // as the set records it
  FileStatus status = FileStatus::kMissing;
  std::uint32_t slices = 0;
  std::uint32_t usable_slices = 0;  // slices found intact in place
};

struct ScanReport {
  bool set_found = false;  // a recovery set with every file described
  std::string creator;     // its Creator packet's text, to show when it cannot be used
  // Recovery sets left aside because they claim what nothing in the folder backs: a slice
  // larger than every file there (input or recovery file), or files of more slices than the
  // format holds. Such a set is never checked or used.
  std::uint32_t sets_ignored = 0;
  std::uint64_t slice_size = 0;
  std::vector<FileCheck> files;       // in the set's own order
  std::uint32_t missing_slices = 0;   // input slices to rebuild
  std::uint32_t recovery_slices = 0;  // intact recovery slices of distinct exponents
  bool AllIntact() const;
  bool Repairable() const { return set_found && missing_slices <= recovery_slices; }
  // One line: what is damaged and whether it can be repaired, e.g. "2 files damaged or missing:
  // 12 slices missing, 10 recovery slices available: cannot repair".
  std::string Summary() const;
};

class Repairer {
 public:
  explicit Repairer(Folder& folder, const Options& options = {});
  ~Repairer();
  Repairer(const Repairer&) = delete;
  Repairer& operator=(const Repairer&) = delete;

  // Reads the named recovery files (any PAR 2.0 files of the set, by whatever client; damaged
  // ones too: every intact packet counts) and checks every input file by its checksums.
  // When several recovery sets are found, uses the one that can repair the most.
  Status Scan(const std::vector<std::string>& recovery_files);
  const ScanReport& Report() const;

  // Rebuilds every missing or damaged input file of the report, whole, into
  // folder.OpenWrite(name), and checks each against the MD5 the set records (Par2Error if one
  // fails). kImpossible, with nothing opened or written, when the report is not repairable.
  // Scan must have run; the inputs must not change in between.
  Status Repair();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmo::par2
