/*
 * Wraps the POSIX calls for opening, writing, locking and renaming so that a failure becomes a
 * FileError naming a path, and an open descriptor has one UniqueFd that closes it. The functions
 * that create files use O_EXCL, so they never open something already there. TryLockFolder reports
 * a lock held elsewhere as an empty UniqueFd, not as an error.
 */
#include "fd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "file_error.h"

namespace velmo {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::Close(const std::string& path) {
  const int fd = Release();
  // Release() has already emptied the object, so the destructor cannot close the same number again
  // after a throw. EINTR is not reported as a failure.
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throw FileError::FromErrno(path, errno);
}

UniqueFd OpenForReading(const std::string& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer. What was opened is checked on the
  // descriptor itself, so nothing can swap the name in between.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) throw FileError::FromErrno(path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw FileError::FromErrno(path, errno);
  if (S_ISDIR(st.st_mode)) throw FileError::FromErrno(path, EISDIR);
  // A FIFO or device would block or never end; only regular files are read.
  if (!S_ISREG(st.st_mode)) throw FileError(path, "не обычный файл");
  // O_NONBLOCK was needed only for the open; callers get a descriptor in ordinary blocking mode.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    throw FileError::FromErrno(path, errno);
  return fd;
}

UniqueFd CreateReplacing(const std::string& path) {
  // Unlinking first means a hard link or symlink of that name never gets its target
  // overwritten, and no older, longer file keeps its tail.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw FileError::FromErrno(path, errno);
  // If another process creates the name after the unlink, O_EXCL makes this fail with EEXIST
  // instead of opening that file or following a link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw FileError::FromErrno(path, errno);
  return UniqueFd(fd);
}

UniqueFd CreateNew(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) throw FileError::FromErrno(path, errno);
  return UniqueFd(fd);
}

UniqueFd CreateUnique(const std::string& prefix, const std::string& suffix, std::string& path) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::minstd_rand gen(seed());
  // The bounds are inclusive and sizeof counts the terminating null: 37 bytes give indexes 0 to
  // 35, the 36 letters and digits.
  std::uniform_int_distribution<int> pick(0, sizeof kChars - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 8; ++i) name.push_back(kChars[pick(gen)]);
    name += suffix;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      path = std::move(name);
      return UniqueFd(fd);
    }
    // Only a taken name is worth another try; a missing folder or a full disk would fail the same
    // way again. After 100 taken names the function gives up with EEXIST.
    if (errno != EEXIST) throw FileError::FromErrno(name, errno);
  }
  throw FileError::FromErrno(prefix + suffix, EEXIST);
}

std::int64_t FileLength(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw FileError::FromErrno(path, errno);
  return st.st_size;
}

void WriteAll(int fd, const std::string& path, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // One write may take fewer bytes than asked: if 4 of 10 go out, the next pass starts at byte 4
    // with 6 left. A call interrupted before writing anything is repeated with the same range.
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError::FromErrno(path, errno);
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void SyncFile(int fd, const std::string& path) {
  if (::fsync(fd) != 0) throw FileError::FromErrno(path, errno);
}

void RenameReplacing(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) throw FileError::FromErrno(to, errno);
}

UniqueFd TryLockFolder(const std::string& folder, bool exclusive) {
  // The folder itself carries the lock, so taking it writes nothing.
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) throw FileError::FromErrno(folder, errno);
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK; the folder's descriptor is then
  // closed on return.
  while (::flock(fd.get(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return UniqueFd();
    throw FileError::FromErrno(folder, errno);
  }
  return fd;
}

std::string CreateUniqueFolder(const std::string& prefix) {
  // mkdtemp replaces the six X characters in place, so it needs this string's own writable buffer.
  std::string path = prefix + "XXXXXX";
  if (::mkdtemp(path.data()) == nullptr) throw FileError::FromErrno(prefix, errno);
  return path;
}

// With the signal ignored, a write past the limit fails with EFBIG, which WriteAll throws as a
// FileError.
void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

NodeKind KindOf(const std::string& path) {
  struct stat st {};
  // Any lstat failure gives kNone, not just a missing name. A link is kOther, whatever it points
  // to.
  if (::lstat(path.c_str(), &st) != 0) return NodeKind::kNone;
  if (S_ISDIR(st.st_mode)) return NodeKind::kFolder;
  if (S_ISREG(st.st_mode)) return NodeKind::kFile;
  return NodeKind::kOther;
}

}  // namespace velmo
