// How piece data moves: byte ranges copied from open files to open files with bounded memory
// whatever the lengths, hashed on a second thread, and made durable as they go, so that the end
// of a copy waits for little. The split, the join and every check read pieces through it; the
// PAR 2.0 library reads and writes through its own Source and Sink (par2_bridge.h).
//
//   CopyRanges({count, source, begin, end}, CopyOptions{}, on_chunk);
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "hash.h"
#include "platform.h"
#include "problem.h"

namespace velmo {

enum class CopyMethod {
  // A reader thread reads and hashes ahead into a ring of page-aligned buffers, across ranges;
  // the caller's thread writes. The fastest here on ext4 and tmpfs.
  kRing,
  // The system copies (and shares extents where the file system clones); a second thread
  // hashes each copied part back from the page cache. Falls back to kRing's way per range
  // where the system cannot copy.
  kKernel,
};

struct CopyOptions {
  bool hashing = true;
  CopyMethod method = CopyMethod::kRing;
  // Writeback starts as each chunk is written; a second thread waits for it and syncs each
  // target whose ranges have ended, so a completed copy is on the device.
  bool durable = true;
  // kKernel on a file system that clones: what the system copies shares the source's extents,
  // and there is nothing to write back.
  bool shares_extents = false;
  std::size_t chunk = std::size_t{1} << 20;
  int ring_slots = 4;
  // Bytes written but not yet on the device, at most; past it the writer waits.
  std::int64_t writeback_lag = std::int64_t{64} << 20;
};

// Where one range's bytes come from; `owned`, when set, keeps the file open until it is read.
struct RangeSource {
  const os::File* file = nullptr;
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::shared_ptr<os::File> owned;
};

// Where one range's bytes go: written at the file's current position, which is `offset`.
// No file: the bytes are only read and hashed. `sync` makes the file durable once the range is
// written (the last range of that file).
struct RangeTarget {
  std::shared_ptr<os::File> file;
  std::int64_t offset = 0;
  bool sync = true;
};

// A sequence of ranges copied one after another. `source` may run on another thread, ahead of
// the others; `begin` runs on the caller's thread before a range's first byte is written, `end`
// after its last, with the hash of its bytes (zero while hashing is off). Any of them may throw
// to end the copy.
struct RangeCopy {
  std::size_t count = 0;
  std::function<RangeSource(std::size_t i)> source;
  std::function<RangeTarget(std::size_t i)> begin;
  std::function<void(std::size_t i, const Hash128& hash)> end;
  // Optional: bytes [pos, pos + n) of range i as the copy holds them, for whoever wants them
  // (other tools' checks), with hashing or without. On the copy's hashing threads: in order
  // within a range, several ranges at once where the system copies.
  std::function<void(std::size_t i, std::int64_t pos, const char* data, std::size_t n)> bytes;
};

// Bytes written so far, and of those the bytes known to be on the device; false stops.
using ChunkFn = std::function<bool(std::int64_t written, std::int64_t durable)>;

// Copies every range of `copy`. Returns once every target is durable (with `durable`). Throws
// FileError, ProblemError (kSourceChanged: a source ended before its range), StopRequested, or
// what the callbacks throw; no thread outlives it.
void CopyRanges(const RangeCopy& copy, const CopyOptions& options, const ChunkFn& on_chunk = {});

// The hash of the whole file `name` in `folder`, read as a copy reads (never through a link).
// Throws FileError, ProblemError (kSourceChanged), StopRequested (when `on_chunk` says stop).
Hash128 HashFile(const os::Folder& folder, std::string_view name, const ChunkFn& on_chunk = {});

}  // namespace velmo
