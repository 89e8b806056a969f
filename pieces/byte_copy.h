// The one module that moves piece data: copies a byte range between open files with bounded
// memory, whatever the length.
#pragma once

#include <cstdint>
#include <string>

namespace velmo {

// Copies `length` bytes of `from_fd` starting at `from_offset` to `to_fd` at its current
// position. Uses the kernel's in-place copy where it can, else a bounded read/write loop.
// Throws FileError naming from_path or to_path; a source shorter than expected is a failure.
void CopyRange(int from_fd, const std::string& from_path, std::int64_t from_offset, int to_fd,
               const std::string& to_path, std::int64_t length);

// How CopyRange moves bytes. The kernel copy is the default; the other exists so the benchmark
// can measure both on the same machine.
enum class CopyMethod { kKernelCopy, kReadWrite };
void UseCopyMethod(CopyMethod method);

// Buffer size of the read/write fallback.
inline constexpr std::size_t kCopyChunk = 1 << 20;

}  // namespace velmo
