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

// Opens a regular file for reading; a FIFO, a device or a folder is refused without blocking.
// Throws FileError.
UniqueFd OpenForReading(const std::string& path);

// Replaces whatever `path` names (a file, or a link, never its target) with a new empty file.
// Throws FileError.
UniqueFd CreateReplacing(const std::string& path);

// Creates a new file; fails when `path` names anything already. Throws FileError.
UniqueFd CreateNew(const std::string& path);

// Creates a new file named `prefix` + random characters + `suffix`; never opens an existing one.
// Sets `path` to its name. Throws FileError.
UniqueFd CreateUnique(const std::string& prefix, const std::string& suffix, std::string& path);

// The length of an open file. Throws FileError.
std::int64_t FileLength(int fd, const std::string& path);

// Writes all of `data`. Throws FileError.
void WriteAll(int fd, const std::string& path, const void* data, std::size_t size);

// Makes an open file's data durable. Throws FileError.
void SyncFile(int fd, const std::string& path);

// Renames within one file system, replacing what `to` names. Throws FileError naming `to`.
void RenameReplacing(const std::string& from, const std::string& to);

// Takes the folder's lock, exclusive or shared, without waiting: an empty UniqueFd when another
// run holds it. The lock lasts as long as the returned descriptor. Throws FileError.
UniqueFd TryLockFolder(const std::string& folder, bool exclusive);

// Creates a new folder named `prefix` + random characters and returns its path. Throws FileError.
std::string CreateUniqueFolder(const std::string& prefix);

// Past a file-size limit the system would kill the program mid-write; this makes it an error
// that is reported and cleaned up like any other. Process-wide.
void IgnoreFileSizeSignal();

// Whether `path` names something (without following a final link), a folder, a regular file.
enum class NodeKind { kNone, kFolder, kFile, kOther };
NodeKind KindOf(const std::string& path);

}  // namespace velmo
