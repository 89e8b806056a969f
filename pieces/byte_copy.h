// The one module that moves piece data: copies a byte range between open files with bounded
// memory, whatever the length, and hashes what it copies on a second thread.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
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

// Called after each chunk with the bytes of this range done; false stops the copy.
using ChunkFn = std::function<bool(std::int64_t done)>;

// Copies `length` bytes of `from_fd` starting at `from_offset` to `to_fd` at its current
// position and returns their hash (zero while hashing is off). Throws FileError naming
// from_path or to_path (a source shorter than expected is a failure), or StopRequested.
Hash128 CopyRange(int from_fd, const std::string& from_path, std::int64_t from_offset, int to_fd,
                  const std::string& to_path, std::int64_t length, const ChunkFn& on_chunk = {});

// Reads and hashes `length` bytes of `fd` from `offset`. Throws FileError or StopRequested.
Hash128 HashRange(int fd, const std::string& path, std::int64_t offset, std::int64_t length,
                  const ChunkFn& on_chunk = {});

// How CopyRange moves bytes. The default is the faster on this machine's measurements; the
// others exist so the benchmark can measure them all in one run.
enum class CopyMethod {
  kPipeline,    // a reader thread reads and hashes into a ring of buffers, the caller writes
  kKernelCopy,  // the kernel copies; a second thread reads the copied range back and hashes it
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
