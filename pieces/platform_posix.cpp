// The platform layer on Linux and other POSIX systems.
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>

#include "platform.h"
#include "platform_internal.h"

namespace velmo {

namespace {

// The system's own texts are English here: the rarer failures in the window's language too, the
// system's text kept beside for a search.
std::string OtherReason(int err) {
  // Called only for errors that FromSystem gives no code of their own. EBUSY gives the Russian
  // text with the system's in brackets; an error not listed here gets a general prefix before the
  // system's text.
  const char* russian = nullptr;
  switch (err) {
    case EMFILE:
    case ENFILE:
      russian = "слишком много открытых файлов";
      break;
    case EBUSY:
    case ETXTBSY:
      russian = "файл занят";
      break;
    case ELOOP:
      russian = "это ссылка, а не файл";
      break;
    case EXDEV:
      russian = "файлы на разных дисках";
      break;
    case ENOMEM:
      russian = "недостаточно памяти";
      break;
    case ENXIO:
    case ENODEV:
      russian = "устройство недоступно";
      break;
    case ETIMEDOUT:
    case EHOSTDOWN:
    case ENOTCONN:
    case ESTALE:
      russian = "сетевой диск недоступен";
      break;
    case EINVAL:
    case EOPNOTSUPP:
      russian = "файловая система не поддерживает эту операцию";
      break;
    default:
      break;
  }
  // Copied at once, because strerror may reuse its buffer at the next call.
  const std::string system = std::strerror(err);
  return russian ? std::string(russian) + " (" + system + ")" : "ошибка системы: " + system;
}

}  // namespace

// Turns an errno value into a code that callers can branch on, and keeps the raw number in the
// error as well. Unlisted values stay kOther.
FileError FileError::FromSystem(std::string path, int err) {
  ErrorCode code = ErrorCode::kOther;
  switch (err) {
    case ENOSPC:
      code = ErrorCode::kNoSpace;
      break;
    case EDQUOT:
      code = ErrorCode::kQuota;
      break;
    case EACCES:
    case EPERM:
      code = ErrorCode::kAccess;
      break;
    case EROFS:
      code = ErrorCode::kReadOnly;
      break;
    case ENOENT:
      code = ErrorCode::kNotFound;
      break;
    case EIO:
      code = ErrorCode::kIo;
      break;
    case EFBIG:
      code = ErrorCode::kTooBig;
      break;
    case ENAMETOOLONG:
      code = ErrorCode::kNameTooLong;
      break;
    case EISDIR:
      code = ErrorCode::kIsFolder;
      break;
    case ENOTDIR:
      code = ErrorCode::kNotFolder;
      break;
    case EEXIST:
      code = ErrorCode::kExists;
      break;
    default:
      break;
  }
  std::string reason = code == ErrorCode::kOther ? OtherReason(err) : ReasonText(code);
  return FileError(std::move(path), std::move(reason), code, err);
}

namespace os {

namespace {

// The default argument reads errno where Fail is called, so it must follow the failed call
// directly. Where a close comes between, the caller saves errno first and passes it.
[[noreturn]] void Fail(const std::string& path, int err = errno) {
  throw FileError::FromSystem(path, err);
}

// Seconds are widened before multiplying, so a 32-bit time_t cannot overflow: 1 s and 500000000 ns
// give 1500000000.
std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// An inode number is unique only within its device, so the identity needs both. The change time
// also shows a rewrite after which the modification time was set back. The values must follow the
// field order of FileState.
FileState StateFrom(const struct stat& st) {
  return {{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)},
          st.st_size,
          Nanoseconds(st.st_mtim),
          Nanoseconds(st.st_ctim)};
}

// A link arrives here only from calls that do not follow it, and then counts as kOther, like a
// FIFO, a socket or a device.
Kind KindFrom(mode_t mode) {
  if (S_ISDIR(mode)) return Kind::kFolder;
  if (S_ISREG(mode)) return Kind::kFile;
  return Kind::kOther;
}

// Opens read-only without waiting on a FIFO, then checks on the descriptor itself that it is a
// regular file, so nothing can swap the name in between.
// With `follow` false a final link is refused: a folder's files are read as what they are.
int OpenRegular(int dir_fd, const char* name, const std::string& shown, bool follow) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here.
  const int fd =
      ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW));
  // With O_NOFOLLOW a final link is reported as ELOOP. When links are followed, ELOOP means a
  // chain that does not end, and goes the ordinary way through Fail.
  if (fd < 0 && !follow && errno == ELOOP)
    throw FileError(shown, ReasonText(ErrorCode::kLink), ErrorCode::kLink, ELOOP);
  if (fd < 0) Fail(shown);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so the reason is kept first.
    const int err = errno;
    ::close(fd);
    Fail(shown, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    // No call has failed here, so errno says nothing; EISDIR is passed by hand to get the
    // kIsFolder code.
    if (S_ISDIR(st.st_mode)) Fail(shown, EISDIR);
    throw FileError(shown, ReasonText(ErrorCode::kNotRegular), ErrorCode::kNotRegular);
  }
  // O_NONBLOCK was needed for the open only. It alone is cleared and the other flags stay.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int err = errno;
    ::close(fd);
    Fail(shown, err);
  }
  // The caller owns the descriptor from here on; each failing path above has closed it.
  return fd;
}


}  // namespace

// ---- File

struct File::Handle {
  // -1 means nothing to close. The destructor cannot report a failed close, so a writer that must
  // know calls File::Close().
  int fd = -1;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

File::File() = default;
File::File(std::unique_ptr<Handle> handle, std::string path)
    : handle_(std::move(handle)), path_(std::move(path)) {}
// A moved-from File has no handle: IsOpen() is false and Close() does nothing.
File::File(File&&) noexcept = default;
// A file held before the assignment is closed by its Handle, with no report of a failure.
File& File::operator=(File&&) noexcept = default;
// Defined here because unique_ptr can delete Handle only where the type is complete.
File::~File() = default;

bool File::IsOpen() const { return handle_ && handle_->fd >= 0; }

// Needs an open file. pread leaves the current position alone and may return less than asked, so
// the loop goes on: if 6 of 10 bytes arrive, the next call asks for 4 at offset + 6.
std::size_t File::ReadAt(void* data, std::size_t size, std::int64_t offset) const {
  char* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(handle_->fd, p + done, size - done, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(path_);
    }
    // The end of the file: the count so far is returned, 0 when `offset` is at or past the end.
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// write may take only part of the data, so the rest is offered again until none is left. When it
// throws, an earlier part may already be in the file.
void File::Write(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(handle_->fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(path_);
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Same loop as Write, but pwrite does not move the position, so `offset` has to advance with each
// part.
void File::WriteAt(const void* data, std::size_t size, std::int64_t offset) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(handle_->fd, p, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(path_);
    }
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
}

void File::StartWriteback(std::int64_t offset, std::int64_t length) {
#ifdef __linux__
  // Errors show up again at the sync; this only starts the device early.
  ::sync_file_range(handle_->fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
  (void)length;
#endif
}

void File::WaitWriteback(std::int64_t offset, std::int64_t length) {
#ifdef __linux__
  // Waits for writes already under way, starts those for pages still dirty, then waits for them
  // too. The three tolerated errors mean that this file or system has no such call. File metadata
  // is not covered, so durability still needs Sync().
  if (::sync_file_range(handle_->fd, offset, length,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                            SYNC_FILE_RANGE_WAIT_AFTER) != 0 &&
      errno != ESPIPE && errno != EINVAL && errno != ENOSYS)
    Fail(path_);
#else
  (void)offset;
  (void)length;
#endif
}

// Only an interrupted call is repeated. After a real write error a second fsync could succeed
// although the data was lost, so the first error is thrown.
void File::Sync() {
  while (::fsync(handle_->fd) != 0) {
    if (errno == EINTR) continue;
    Fail(path_);
  }
}

// Asked of the descriptor, so it describes the open file even after its name was changed or given
// to another file.
FileState File::State() const {
  struct stat st {};
  if (::fstat(handle_->fd, &st) != 0) Fail(path_);
  return StateFrom(st);
}

// The source is read at an explicit offset and its position stays; the target is written at its
// current position, which moves on. The system may copy less than asked, hence the loop.
std::int64_t File::CopyFrom(const File& from, std::int64_t from_offset, std::int64_t length) {
#ifdef __linux__
  std::int64_t done = 0;
  while (done < length) {
    loff_t offset = from_offset + done;
    const ssize_t n =
        ::copy_file_range(from.handle_->fd, &offset, handle_->fd, nullptr,
                          static_cast<std::size_t>(length - done), 0);
    if (n < 0) {
      const int err = errno;
      if (err == EINTR) continue;
      // -1 is returned only while nothing has been copied, so the caller can start its own copy
      // from the same position. Once some bytes are in, the same errors are thrown.
      if (done == 0 && (err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP ||
                        err == EBADF))
        return -1;
      // Where the failure lies: a full disk or a limit is the target's, the rest the source's.
      const bool target_side = err == ENOSPC || err == EFBIG || err == EDQUOT || err == EROFS;
      Fail(target_side ? path_ : from.path_, err);
    }
    // The source has ended before `length` bytes; the caller sees a smaller count.
    if (n == 0) break;
    done += n;
  }
  return done;
#else
  (void)from;
  (void)from_offset;
  (void)length;
  return -1;
#endif
}

// May be called twice. The descriptor is taken out of the handle before it is closed, so ~Handle
// cannot close the same number again. The file counts as closed even when this throws; after EINTR
// Linux has already released the descriptor.
void File::Close() {
  if (!handle_) return;
  const int fd = handle_->fd;
  handle_->fd = -1;
  handle_.reset();
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) Fail(path_);
}

File OpenForReading(const std::string& path) {
  // Made before the open, so the descriptor has an owner as soon as it exists.
  auto handle = std::make_unique<File::Handle>();
  // A path given directly may end in a link, which is followed; Folder::OpenForReading refuses
  // one.
  handle->fd = OpenRegular(AT_FDCWD, path.c_str(), path, true);
  return File(std::move(handle), path);
}

// ---- Folder

struct Folder::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

Folder::Folder() = default;
// `shown_` copies `path_` after its separator is added, which works because `path_` is declared
// first. "/tmp/a" gives "/tmp/a/" for both until ShowAs changes `shown_`.
Folder::Folder(std::unique_ptr<Handle> handle, std::string path)
    : handle_(std::move(handle)), path_(WithSep(std::move(path))), shown_(path_) {}
Folder::Folder(Folder&&) noexcept = default;
Folder& Folder::operator=(Folder&&) noexcept = default;
Folder::~Folder() = default;

Folder Folder::Open(const std::string& path) {
  auto handle = std::make_unique<Handle>();
  // O_DIRECTORY makes anything but a folder fail with ENOTDIR, which becomes kNotFolder.
  handle->fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle->fd < 0) Fail(path);
  return Folder(std::move(handle), path);
}

bool Folder::IsOpen() const { return handle_ && handle_->fd >= 0; }

File Folder::OpenForReading(std::string_view name) const {
  // Refuses "..", "" and anything with a slash before the system sees the name, so the lookup
  // cannot leave this folder.
  CheckName(shown_, name);
  auto handle = std::make_unique<File::Handle>();
  // The system needs a terminating NUL, which a string_view does not promise.
  const std::string n(name);
  handle->fd = OpenRegular(handle_->fd, n.c_str(), Shown(name), false);
  return File(std::move(handle), Shown(name));
}

File Folder::CreateNew(std::string_view name) const {
  CheckName(shown_, name);
  auto handle = std::make_unique<File::Handle>();
  const std::string n(name);
  // O_EXCL makes the test for a taken name and the creation one step; even a dangling link counts
  // as taken. The file is write-only, and the umask reduces mode 0666.
  handle->fd = ::openat(handle_->fd, n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (handle->fd < 0) Fail(Shown(name));
  return File(std::move(handle), Shown(name));
}

void Folder::CreateFolder(std::string_view name) const {
  CheckName(shown_, name);
  if (::mkdirat(handle_->fd, std::string(name).c_str(), 0777) != 0) Fail(Shown(name));
}

Folder Folder::OpenFolder(std::string_view name) const {
  CheckName(shown_, name);
  auto handle = std::make_unique<Handle>();
  handle->fd = ::openat(handle_->fd, std::string(name).c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (handle->fd < 0) Fail(Shown(name));
  // Built on the real path: a ShowAs on this folder does not pass to the one opened inside it.
  return Folder(std::move(handle), path_ + std::string(name));
}

// Both names are checked before anything is touched, and a failure is reported under the target's
// name. Across file systems it fails with EXDEV; nothing is copied instead.
void Folder::Rename(std::string_view name, const Folder& to, std::string_view to_name) const {
  CheckName(shown_, name);
  CheckName(to.shown_, to_name);
  if (::renameat(handle_->fd, std::string(name).c_str(), to.handle_->fd,
                 std::string(to_name).c_str()) != 0)
    Fail(to.Shown(to_name));
}

// Tries three ways in turn: the atomic rename, a hard link followed by removing the old name, and
// a look followed by a plain rename. Each goes on to the next only for errors that mean the way is
// not supported here; a taken name returns false at once.
bool Folder::RenameNoReplace(std::string_view name, const Folder& to,
                             std::string_view to_name) const {
  CheckName(shown_, name);
  CheckName(to.shown_, to_name);
#ifdef RENAME_NOREPLACE
  if (::renameat2(handle_->fd, std::string(name).c_str(), to.handle_->fd,
                  std::string(to_name).c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) Fail(to.Shown(to_name));
#endif
  // Without an atomic form: a link that fails on a taken name, then the old name goes.
  if (::linkat(handle_->fd, std::string(name).c_str(), to.handle_->fd,
               std::string(to_name).c_str(), 0) == 0) {
    // The file has both names at this point. If the old one cannot be removed, both remain and the
    // failure names the old one.
    if (::unlinkat(handle_->fd, std::string(name).c_str(), 0) != 0) Fail(Shown(name));
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK && errno != ENOSYS)
    Fail(to.Shown(to_name));
  // No hard links either (FAT, exFAT): a look first, under the folder's lock.
  if (to.KindOf(to_name) != Kind::kNone) return false;
  // The look and this rename are two steps, so the caller must already hold the lock; nothing here
  // takes it.
  Rename(name, to, to_name);
  return true;
}

void Folder::RemoveFile(std::string_view name) const {
  CheckName(shown_, name);
  // Removes a link itself, not its target, and fails on a folder.
  if (::unlinkat(handle_->fd, std::string(name).c_str(), 0) != 0) Fail(Shown(name));
}

void Folder::RemoveEmptyFolder(std::string_view name) const {
  CheckName(shown_, name);
  // The system refuses a folder that still has entries, so nothing inside can be lost.
  if (::unlinkat(handle_->fd, std::string(name).c_str(), AT_REMOVEDIR) != 0) Fail(Shown(name));
}

std::vector<Folder::Entry> Folder::List() const {
  // The listing's own descriptor: reading a directory moves its position.
  const int fd = ::openat(handle_->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail(path_);
  // On success `dir` owns the descriptor and closedir closes it; only on failure is it closed by
  // hand.
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    Fail(path_, err);
  }
  std::vector<Entry> entries;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // cleared here and after each entry, since KindOf may leave a value in it.
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    Kind kind = Kind::kOther;
    // Some file systems report no type, and only then is the entry looked up by itself. A link has
    // its own type and stays kOther.
    if (e->d_type == DT_DIR)
      kind = Kind::kFolder;
    else if (e->d_type == DT_REG)
      kind = Kind::kFile;
    else if (e->d_type == DT_UNKNOWN)
      kind = KindOf(name);
    entries.push_back({name, kind});
    errno = 0;
  }
  // Kept before closedir, which may change errno.
  const int err = errno;
  ::closedir(dir);
  if (err != 0) Fail(path_, err);
  return entries;
}

Kind Folder::KindOf(std::string_view name) const {
  // A name that cannot exist is simply not there, so this answers instead of throwing. Any failed
  // lookup also gives kNone.
  if (!IsValidFileName(name)) return Kind::kNone;
  struct stat st {};
  if (::fstatat(handle_->fd, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Kind::kNone;
  return KindFrom(st.st_mode);
}

std::optional<FileState> Folder::StateOf(std::string_view name) const {
  if (!IsValidFileName(name)) return std::nullopt;
  struct stat st {};
  // Links are followed here, unlike in KindOf: a dangling link gives nullopt here and kOther
  // there.
  if (::fstatat(handle_->fd, std::string(name).c_str(), &st, 0) != 0) return std::nullopt;
  return StateFrom(st);
}

FileId Folder::Id() const {
  struct stat st {};
  if (::fstat(handle_->fd, &st) != 0) Fail(path_);
  return StateFrom(st).id;
}

void Folder::Sync() const {
  // A file's own sync does not make its name durable; after a create or a rename the folder needs
  // this too.
  while (::fsync(handle_->fd) != 0) {
    if (errno == EINTR) continue;
    // Some file systems cannot sync a folder; their entries are as durable as they get.
    if (errno == EINVAL || errno == EROFS) return;
    Fail(path_);
  }
}

void Folder::TakePermissions(std::string_view name, const Folder& from,
                             std::string_view from_name) const {
  CheckName(shown_, name);
  CheckName(from.shown_, from_name);
  struct stat st {};
  if (::fstatat(from.handle_->fd, std::string(from_name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode))
    return;
  // The mask drops the file type bits and keeps the permissions: 0100644 becomes 0644.
  if (::fchmodat(handle_->fd, std::string(name).c_str(), st.st_mode & 07777, 0) != 0)
    Fail(Shown(name));
}

void Folder::SyncFile(std::string_view name) const {
  // Any descriptor of the file syncs it; read-only is enough.
  OpenForReading(name).Sync();
}

std::int64_t Folder::FreeBytes() const {
  struct statvfs st {};
  if (::fstatvfs(handle_->fd, &st) != 0) Fail(path_);
  // f_bavail leaves out the blocks reserved for the superuser and counts in units of f_frsize:
  // 1000 blocks of 4096 bytes give 4096000.
  return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

std::int64_t Folder::BlockBytes() const {
  struct statvfs st {};
  if (::fstatvfs(handle_->fd, &st) != 0) Fail(path_);
  return static_cast<std::int64_t>(st.f_frsize > 0 ? st.f_frsize : st.f_bsize);
}

bool Folder::Clones() const {
  struct statfs st {};
  // A file system that cannot be asked counts as one that does not share extents.
  if (::fstatfs(handle_->fd, &st) != 0) return false;
  constexpr unsigned long kXfs = 0x58465342, kBtrfs = 0x9123683E;
  // Compared as unsigned, because kBtrfs has its 32nd bit set and would be negative in a signed
  // 32-bit field.
  const auto type = static_cast<unsigned long>(st.f_type);
  return type == kXfs || type == kBtrfs;
}

std::int64_t Folder::LargestFile() const {
  struct statfs st {};
  if (::fstatfs(handle_->fd, &st) != 0) return 0;
  // vfat and msdos alike; exFAT has a magic of its own and no such limit.
  constexpr unsigned long kMsdos = 0x4d44;
  return static_cast<unsigned long>(st.f_type) == kMsdos ? kFatLargestFile : 0;
}

bool Folder::NameFits(std::string_view name) const {
  const long longest = ::fpathconf(handle_->fd, _PC_NAME_MAX);
  // Counted in bytes, not letters: 128 Cyrillic letters take 256 bytes in UTF-8 and do not fit a
  // limit of 255. No limit, or a failed query, counts as a fit.
  return longest <= 0 || name.size() <= static_cast<std::size_t>(longest);
}

// ---- FolderLock

struct FolderLock::Handle {
  int fd = -1;
  // Closing the descriptor is what releases the lock.
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
};

FolderLock::FolderLock() = default;
FolderLock::FolderLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;
FolderLock::~FolderLock() = default;
bool FolderLock::Held() const { return handle_ && handle_->fd >= 0; }

FolderLock Folder::TryLock(bool exclusive) const {
  // The folder itself carries the lock, on a descriptor of its own: taking it writes nothing,
  // and the system lets it go with the process.
  auto handle = std::make_unique<FolderLock::Handle>();
  // flock belongs to the open file description, so each call opens the folder afresh. Two
  // exclusive attempts therefore conflict even within one process and on the same Folder.
  handle->fd = ::openat(handle_->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle->fd < 0) Fail(path_);
  while (::flock(handle->fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Held by someone else is an answer, not an error: the returned lock has no handle and Held()
    // is false.
    if (errno == EWOULDBLOCK) return FolderLock();
    Fail(path_);
  }
  return FolderLock(std::move(handle));
}

// ---- The rest

Kind KindOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Kind::kNone;
  return KindFrom(st.st_mode);
}

Kind KindReached(const std::string& path) {
  struct stat st {};
  // Follows links, so a dangling link is kNone here, while KindOf reports it as kOther.
  if (::stat(path.c_str(), &st) != 0) return Kind::kNone;
  return KindFrom(st.st_mode);
}

std::string InvalidNameReason(std::string_view name) {
  // The length 2 is given because the NUL is itself one of the two characters searched for;
  // without it the set would end at the slash.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
    return "недопустимое имя файла";
  return {};
}

bool SameName(std::string_view a, std::string_view b) { return a == b; }

// Must agree with SameName: two names share a key exactly when that function takes them for one.
std::string NameKey(std::string_view name) { return std::string(name); }

std::string CurrentFolder() {
  std::string buffer(4096, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) Fail(".");
    // ERANGE means the path is longer than the buffer, which doubles from 4096 to 8192 and so on.
    // Other errors, such as a removed current folder, throw.
    buffer.resize(buffer.size() * 2);
  }
  // Cuts off the unused NULs, or the separator would land after them.
  buffer.resize(std::strlen(buffer.c_str()));
  return WithSep(buffer);
}

bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::optional<std::string> FromWindows1251(std::string_view bytes) {
  const iconv_t cd = ::iconv_open("UTF-8", "WINDOWS-1251");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(bytes);
  // Each Windows-1251 character takes at most 3 bytes in UTF-8, so the output always fits. Five
  // Cyrillic letters get 19 bytes of room and use 10.
  std::string out(in.size() * 3 + 4, '\0');
  char* in_p = in.data();
  char* out_p = out.data();
  std::size_t in_left = in.size(), out_left = out.size();
  const std::size_t n = ::iconv(cd, &in_p, &in_left, &out_p, &out_left);
  ::iconv_close(cd);
  // 0x98 is unassigned in Windows-1251; such a name is left as it was.
  if (n == static_cast<std::size_t>(-1)) return std::nullopt;
  // `out_left` is the room iconv did not use; what remains is the text.
  out.resize(out.size() - out_left);
  return out;
}

std::size_t PageSize() {
  // Asked once and kept; 4096 stands in if the system gives no answer.
  static const std::size_t size = [] {
    const long n = ::sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<std::size_t>(n) : std::size_t{4096};
  }();
  return size;
}

// With the signal ignored, the write fails with EFBIG instead, which FromSystem turns into
// kTooBig.
void IgnoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace os
}  // namespace velmo
