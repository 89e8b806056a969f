// Owned file descriptors and the few ways the core opens files.
#pragma once

#include <cstdint>
#include <string>

namespace velmo {

// Closes on destruction; Close() reports a failed close, which can carry a late write error.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  int Release();
  // Closes now; throws FileError naming `path` when the system reports a failure.
  void Close(const std::string& path);

 private:
  int fd_ = -1;
};

// Opens a regular file for reading. Throws FileError.
UniqueFd OpenForReading(const std::string& path);

// Replaces whatever `path` names (a file, or a link, never its target) with a new empty file.
// Throws FileError.
UniqueFd CreateReplacing(const std::string& path);

// Creates a new file named `prefix` + random characters + `suffix`; never opens an existing one.
// Sets `path` to its name. Throws FileError.
UniqueFd CreateUnique(const std::string& prefix, const std::string& suffix, std::string& path);

// The length of an open file. Throws FileError.
std::int64_t FileLength(int fd, const std::string& path);

// Writes all of `data`. Throws FileError.
void WriteAll(int fd, const std::string& path, const void* data, std::size_t size);

}  // namespace velmo
