// The one module that moves piece data: copies a byte range between open files with bounded
// memory, whatever the length, and hashes what it copies on a second thread.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace velmo {

// An XXH3-128 hash, written as xxh128sum writes it.
struct Hash128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  bool operator==(const Hash128&) const = default;
  std::string Hex() const;  // 32 lowercase hexadecimal digits
  // From 32 hexadecimal digits; false when the text is not that.
  static bool FromHex(const std::string& text, Hash128& hash);
};

// Thrown when a copy's chunk callback asks it to stop.
class StopRequested : public std::exception {
 public:
  const char* what() const noexcept override { return "stopped"; }
};

// Called after each chunk with the bytes done so far; false stops the copy.
using ChunkFn = std::function<bool(std::int64_t done)>;

// Where one range's bytes come from. When `owned` holds the descriptor, the copy closes it
// once the range is read.
struct RangeSource {
  int fd = -1;
  std::string path;
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::shared_ptr<void> owned;
};

// Where one range's bytes go: written at the descriptor's current position.
struct RangeTarget {
  int fd = -1;
  std::string path;  // named in messages
};

// A sequence of ranges copied one after another. `source` may run on another thread, ahead of
// the others; `begin` runs on the caller's thread before a range's first byte is written,
// `end` after its last, with the hash of its bytes (zero while hashing is off). Any of them
// may throw to end the copy.
struct RangeCopy {
  std::size_t count = 0;
  std::function<RangeSource(std::size_t i)> source;
  std::function<RangeTarget(std::size_t i)> begin;
  std::function<void(std::size_t i, const Hash128& hash)> end;
};

// Copies every range of `copy`; `on_chunk` gets the bytes done across all of them. Memory stays
// bounded whatever the lengths. Throws FileError (a source shorter than its range is one),
// StopRequested, or what the callbacks throw.
void CopyRanges(const RangeCopy& copy, const ChunkFn& on_chunk = {});

// One range: copies `length` bytes of `from_fd` from `from_offset` to `to_fd` and returns
// their hash.
Hash128 CopyRange(int from_fd, const std::string& from_path, std::int64_t from_offset, int to_fd,
                  const std::string& to_path, std::int64_t length, const ChunkFn& on_chunk = {});

// Reads and hashes `length` bytes of `fd` from `offset`. Throws FileError or StopRequested.
Hash128 HashRange(int fd, const std::string& path, std::int64_t offset, std::int64_t length,
                  const ChunkFn& on_chunk = {});

// How CopyRange moves bytes. The default is the faster on this machine's measurements; the
// others exist so the benchmark can measure them all in one run.
enum class CopyMethod {
  kPipeline,    // a reader thread reads and hashes ahead into a ring of buffers, across ranges;
                // the caller writes
  kKernelCopy,  // range by range the kernel copies; a second thread reads each copied part
                // back from the page cache and hashes it
};
void UseCopyMethod(CopyMethod method);
// Hashing off: CopyRange hashes nothing, the split writes no record and the join checks none.
// Only for measuring what hashing costs.
void UseHashing(bool on);
bool HashingOn();

// Size of each buffer of the ring, and their number.
inline constexpr std::size_t kCopyChunk = 1 << 20;
inline constexpr int kRingSlots = 4;

}  // namespace velmo
