// The platform layer on Windows: wide-character calls on extended-length paths, a lock made of
// named kernel objects, and Windows' own rules for names. Paths stay UTF-8 everywhere above.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <utility>

#include "platform.h"
#include "platform_internal.h"
#include "wide_text.h"

namespace velmo {

namespace os {

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), n);
  return wide;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(std::max(n, 0)), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), n, nullptr, nullptr);
  return text;
}

}  // namespace os

namespace {

using os::Utf8;
using os::Wide;

// Documented codes that MinGW's headers lack.
constexpr DWORD kDiskQuotaExceeded = 1295;     // ERROR_DISK_QUOTA_EXCEEDED
constexpr DWORD kDirectoryNotSupported = 336;  // ERROR_DIRECTORY_NOT_SUPPORTED
// MinGW declares it only for a newer _WIN32_WINNT than it has.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// False when `text` is not valid UTF-8.
bool StrictWide(std::string_view text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<std::size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), n);
  return true;
}

// The system's text for `code` in the user's language, without its closing period.
std::string SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n > 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'.' || text.back() == L' ' || text.back() == L'\r' ||
                           text.back() == L'\n' || text.back() == L'\t'))
    text.pop_back();
  if (text.empty()) return "системная ошибка " + std::to_string(code);
  return Utf8(text);
}

}  // namespace

FileError FileError::FromSystem(std::string path, int system_code) {
  const auto err = static_cast<DWORD>(system_code);
  ErrorCode code = ErrorCode::kOther;
  switch (err) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      code = ErrorCode::kNoSpace;
      break;
    case kDiskQuotaExceeded:
      code = ErrorCode::kQuota;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      code = ErrorCode::kAccess;
      break;
    case ERROR_WRITE_PROTECT:
      code = ErrorCode::kReadOnly;
      break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      code = ErrorCode::kNotFound;
      break;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_FILE_CORRUPT:
    case ERROR_DISK_CORRUPT:
      code = ErrorCode::kIo;
      break;
    case ERROR_FILE_TOO_LARGE:
      code = ErrorCode::kTooBig;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:  // "the file name is too long"
      code = ErrorCode::kNameTooLong;
      break;
    case kDirectoryNotSupported:
      code = ErrorCode::kIsFolder;
      break;
    case ERROR_DIRECTORY:
      code = ErrorCode::kNotFolder;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      code = ErrorCode::kExists;
      break;
    default:
      break;
  }
  std::string reason = code == ErrorCode::kOther ? SystemText(err) : ReasonText(code);
  return FileError(std::move(path), std::move(reason), code, system_code);
}

namespace os {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// One call moves at most this much; DWORD counts cannot say more than 4 GiB.
constexpr std::size_t kMaxIo = std::size_t{1} << 30;

[[noreturn]] void Fail(const std::string& path, DWORD err) {
  throw FileError::FromSystem(path, static_cast<int>(err));
}

// Absolute, normalised and with the \\?\ prefix, so no length limit or name rewriting applies
// to what we compose below it; device paths (\\.\) stay as they are.
std::wstring ExtendedPath(std::string_view path) {
  const std::wstring wide = Wide(path);
  if (wide.empty() || wide.starts_with(LR"(\\?\)")) return wide;
  std::wstring full;
  for (DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr); size > 0;) {
    full.resize(size);
    const DWORD n = ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (n < size) {
      full.resize(n);
      break;
    }
    size = n;  // the current folder changed in between
  }
  if (full.empty()) return wide;
  if (full.starts_with(LR"(\\.\)")) return full;
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

// A folder's path as CreateFileW takes it: without the closing backslash but for a drive's root.
std::wstring OpenablePath(const std::wstring& folder) {
  if (folder.size() > 1 && folder.back() == L'\\' && folder[folder.size() - 2] != L':')
    return folder.substr(0, folder.size() - 1);
  return folder;
}

std::int64_t Nanoseconds(std::uint64_t ticks) {
  // FILETIME counts 100 ns from 1601; the rest of the program counts from 1970. Only equality
  // matters, so wrapping is harmless where signed overflow would not be.
  if (ticks == 0) return 0;
  return static_cast<std::int64_t>((ticks - 116444736000000000ull) * 100u);
}

std::uint64_t Ticks(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

FileId IdFrom(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool StateOfHandle(HANDLE h, FileState& state, DWORD& err) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) {
    err = ::GetLastError();
    return false;
  }
  state.id = IdFrom(info);
  state.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                         info.nFileSizeLow);
  state.modified_ns = Nanoseconds(Ticks(info.ftLastWriteTime));
  FILE_BASIC_INFO basic{};
  state.changed_ns = ::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)
                         ? Nanoseconds(static_cast<std::uint64_t>(basic.ChangeTime.QuadPart))
                         : 0;
  return true;
}

// Links (symbolic links, junctions) are kOther; other reparse points, such as files kept in a
// cloud or deduplicated, are what they hold.
Kind KindFrom(DWORD attributes, DWORD reparse_tag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(reparse_tag))
    return Kind::kOther;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::kFolder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return Kind::kOther;
  return Kind::kFile;
}

// The attributes and reparse tag of an open handle; a tag it cannot read counts as a link.
void AttributesOf(HANDLE h, DWORD& attributes, DWORD& reparse_tag) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info)) {
    attributes = info.FileAttributes;
    reparse_tag = info.ReparseTag;
    return;
  }
  BY_HANDLE_FILE_INFORMATION basic{};
  attributes = ::GetFileInformationByHandle(h, &basic) ? basic.dwFileAttributes : 0;
  reparse_tag = IO_REPARSE_TAG_SYMLINK;
}

// What the path names, a final link not followed.
Kind KindAt(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return Kind::kNone;
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return KindFrom(data.dwFileAttributes, 0);
  const HANDLE h =
      ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Kind::kOther;
  DWORD attributes = 0, tag = 0;
  AttributesOf(h, attributes, tag);
  ::CloseHandle(h);
  return KindFrom(attributes, tag);
}

// Opened with every sharing mode, so our own open files never block a rename or a removal.
// With `follow` false a link (symbolic link, junction) is refused: a folder's files are read as
// what they are.
HANDLE OpenRegular(const std::wstring& path, const std::string& shown, bool follow) {
  // Backup semantics let a folder open too, to be told apart from a file we may not read.
  const HANDLE h = ::CreateFileW(
      path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail(shown, ::GetLastError());
  if (!follow) {
    DWORD attributes = 0, tag = 0;
    AttributesOf(h, attributes, tag);
    if (KindFrom(attributes, tag) == Kind::kOther && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      ::CloseHandle(h);
      throw FileError(shown, ReasonText(ErrorCode::kLink), ErrorCode::kLink);
    }
  }
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    throw FileError(shown, ReasonText(ErrorCode::kNotRegular), ErrorCode::kNotRegular);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) {
    const DWORD err = ::GetLastError();
    ::CloseHandle(h);
    Fail(shown, err);
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    ::CloseHandle(h);
    Fail(shown, kDirectoryNotSupported);
  }
  return h;
}

// The identity of the folder `folder` reaches now; refuses what is not a folder, and with
// `follow` false, a link to one. No handle stays open: one would keep a folder we remove in
// place until it closed, wherever the file system has no POSIX semantics for removal (FAT,
// older Windows), and a parent could not go after it.
FileId FolderIdentity(const std::wstring& folder, bool follow, const std::string& shown) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE h = ::CreateFileW(OpenablePath(folder).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                 nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail(shown, ::GetLastError());
  DWORD attributes = 0, tag = 0;
  AttributesOf(h, attributes, tag);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(h, &info) != 0;
  const DWORD err = known ? 0 : ::GetLastError();
  ::CloseHandle(h);
  if ((follow ? KindFrom(attributes & ~FILE_ATTRIBUTE_REPARSE_POINT, 0)
              : KindFrom(attributes, tag)) != Kind::kFolder)
    Fail(shown, ERROR_DIRECTORY);
  if (!known) Fail(shown, err);
  return IdFrom(info);
}

// POSIX removes or replaces a file whatever its own permissions; Windows refuses a read-only
// one. Clears the flag and tries `op` once more; puts the flag back if that fails too.
template <class Op>
bool RetryWritable(const std::wstring& path, DWORD& err, Op op) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  constexpr DWORD kSettable = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY;
  const DWORD writable = attributes & kSettable;
  if (!::SetFileAttributesW(path.c_str(), writable != 0 ? writable : FILE_ATTRIBUTE_NORMAL))
    return false;
  if (op()) return true;
  err = ::GetLastError();
  ::SetFileAttributesW(path.c_str(), attributes & (kSettable | FILE_ATTRIBUTE_READONLY));
  return false;
}

// Removes a file (or with `folder`, an empty folder) as unlink and rmdir do: POSIX semantics
// take the name away at once even while handles are open, ours among them, where the classic
// way would leave it until the last handle closes, blocking its parent's removal. Without
// them (older Windows, FAT) the classic way it is. A link goes, not what it reaches.
bool RemoveNow(const std::wstring& path, bool folder, DWORD& err) {
  const HANDLE h =
      ::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    err = ::GetLastError();
    return false;
  }
  DWORD attributes = 0, tag = 0;
  AttributesOf(h, attributes, tag);
  const bool is_folder = KindFrom(attributes, tag) == Kind::kFolder;
  bool removed = false;
  if (is_folder != folder) {
    err = folder ? ERROR_DIRECTORY : kDirectoryNotSupported;
  } else {
    FILE_DISPOSITION_INFO_EX now{FILE_DISPOSITION_FLAG_DELETE |
                                 FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                 FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
    removed = ::SetFileInformationByHandle(h, kFileDispositionInfoEx, &now, sizeof now) != 0;
    err = removed ? 0 : ::GetLastError();
    if (!removed && (err == ERROR_INVALID_PARAMETER || err == ERROR_NOT_SUPPORTED ||
                     err == ERROR_INVALID_FUNCTION)) {
      const auto classic = [&] {
        FILE_DISPOSITION_INFO later{TRUE};
        return ::SetFileInformationByHandle(h, FileDispositionInfo, &later, sizeof later) != 0;
      };
      removed = classic();
      err = removed ? 0 : ::GetLastError();
      if (!removed && err == ERROR_ACCESS_DENIED) removed = RetryWritable(path, err, classic);
    }
  }
  ::CloseHandle(h);
  return removed;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The device name `name` stands for (with or without an extension, any case), or empty.
std::string DeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper;
  for (char c : base) upper.push_back(Upper(c));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return upper;
  if (upper.size() < 4 || (!upper.starts_with("COM") && !upper.starts_with("LPT"))) return {};
  const std::string_view digit = std::string_view(upper).substr(3);
  // The superscript digits count as digits here.
  if ((digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" ||
      digit == "\xC2\xB2" || digit == "\xC2\xB3")
    return upper;
  return {};
}

}  // namespace

// ---- File

struct File::Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  // Where Write goes on: every transfer names its offset, so the system's own position, which
  // a positioned call on a synchronous handle moves, does not matter.
  std::int64_t position = 0;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

File::File() = default;
File::File(std::unique_ptr<Handle> handle, std::string path)
    : handle_(std::move(handle)), path_(std::move(path)) {}
File::File(File&&) noexcept = default;
File& File::operator=(File&&) noexcept = default;
File::~File() = default;

bool File::IsOpen() const { return handle_ && handle_->h != INVALID_HANDLE_VALUE; }

std::size_t File::ReadAt(void* data, std::size_t size, std::int64_t offset) const {
  char* p = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const std::uint64_t at = static_cast<std::uint64_t>(offset) + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    if (!::ReadFile(handle_->h, p + done, static_cast<DWORD>(std::min(size - done, kMaxIo)), &n,
                    &where)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      Fail(path_, err);
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

void File::Write(const void* data, std::size_t size) {
  WriteAt(data, size, handle_->position);
  handle_->position += static_cast<std::int64_t>(size);
}

void File::WriteAt(const void* data, std::size_t size, std::int64_t offset) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
    where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD n = 0;
    if (!::WriteFile(handle_->h, p, static_cast<DWORD>(std::min(size, kMaxIo)), &n, &where))
      Fail(path_, ::GetLastError());
    if (n == 0) Fail(path_, ERROR_WRITE_FAULT);
    p += n;
    size -= n;
    offset += n;
  }
}

// Windows has no range writeback to start or wait for; Sync flushes the whole file.
void File::StartWriteback(std::int64_t, std::int64_t) {}
void File::WaitWriteback(std::int64_t, std::int64_t) {}

void File::Sync() {
  if (!::FlushFileBuffers(handle_->h)) Fail(path_, ::GetLastError());
}

FileState File::State() const {
  FileState state;
  DWORD err = 0;
  if (!StateOfHandle(handle_->h, state, err)) Fail(path_, err);
  return state;
}

std::int64_t File::CopyFrom(const File&, std::int64_t, std::int64_t) { return -1; }

void File::Close() {
  if (!handle_) return;
  const HANDLE h = std::exchange(handle_->h, INVALID_HANDLE_VALUE);
  handle_.reset();
  if (h != INVALID_HANDLE_VALUE && !::CloseHandle(h)) Fail(path_, ::GetLastError());
}

File OpenForReading(const std::string& path) {
  auto handle = std::make_unique<File::Handle>();
  handle->h = OpenRegular(ExtendedPath(path), path, true);
  return File(std::move(handle), path);
}

// ---- Folder

// There is no openat: a folder is its extended path, and names inside it are composed on it.
struct Folder::Handle {
  std::wstring path;  // ending in a backslash
  std::wstring Child(std::string_view name) const { return path + Wide(name); }
};

Folder::Folder() = default;
Folder::Folder(std::unique_ptr<Handle> handle, std::string path)
    : handle_(std::move(handle)), path_(WithSep(std::move(path))), shown_(path_) {}
Folder::Folder(Folder&&) noexcept = default;
Folder& Folder::operator=(Folder&&) noexcept = default;
Folder::~Folder() = default;

Folder Folder::Open(const std::string& path) {
  // An empty path would become the current drive's root.
  if (path.empty()) Fail(path, ERROR_PATH_NOT_FOUND);
  auto handle = std::make_unique<Handle>();
  handle->path = ExtendedPath(path);
  if (handle->path.back() != L'\\') handle->path += L'\\';
  FolderIdentity(handle->path, true, path);
  return Folder(std::move(handle), path);
}

bool Folder::IsOpen() const { return handle_ != nullptr; }

File Folder::OpenForReading(std::string_view name) const {
  CheckName(shown_, name);
  auto handle = std::make_unique<File::Handle>();
  handle->h = OpenRegular(handle_->Child(name), Shown(name), false);
  return File(std::move(handle), Shown(name));
}

File Folder::CreateNew(std::string_view name) const {
  CheckName(shown_, name);
  auto handle = std::make_unique<File::Handle>();
  // Reading attributes too: State() asks the handle for them.
  handle->h = ::CreateFileW(handle_->Child(name).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                            kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle->h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    Fail(Shown(name), err);
  }
  return File(std::move(handle), Shown(name));
}

void Folder::CreateFolder(std::string_view name) const {
  CheckName(shown_, name);
  if (!::CreateDirectoryW(handle_->Child(name).c_str(), nullptr)) {
    const DWORD err = ::GetLastError();
    Fail(Shown(name), err);
  }
}

Folder Folder::OpenFolder(std::string_view name) const {
  CheckName(shown_, name);
  auto handle = std::make_unique<Handle>();
  handle->path = handle_->Child(name) + L'\\';
  FolderIdentity(handle->path, false, Shown(name));
  return Folder(std::move(handle), path_ + std::string(name));
}

void Folder::Rename(std::string_view name, const Folder& to, std::string_view to_name) const {
  CheckName(shown_, name);
  CheckName(to.shown_, to_name);
  const std::wstring from = handle_->Child(name), target = to.handle_->Child(to_name);
  const auto move = [&] {
    return ::MoveFileExW(from.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  };
  if (move()) return;
  DWORD err = ::GetLastError();
  if (err == ERROR_ACCESS_DENIED) {
    if (RetryWritable(target, err, move)) return;
    // As rename says of a file onto a folder.
    if (KindAt(target) == Kind::kFolder && KindAt(from) != Kind::kFolder)
      err = kDirectoryNotSupported;
  }
  Fail(to.Shown(to_name), err);
}

bool Folder::RenameNoReplace(std::string_view name, const Folder& to,
                             std::string_view to_name) const {
  CheckName(shown_, name);
  CheckName(to.shown_, to_name);
  if (::MoveFileExW(handle_->Child(name).c_str(), to.handle_->Child(to_name).c_str(),
                    MOVEFILE_WRITE_THROUGH))
    return true;
  const DWORD err = ::GetLastError();
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return false;
  Fail(to.Shown(to_name), err);
}

void Folder::RemoveFile(std::string_view name) const {
  CheckName(shown_, name);
  DWORD err = 0;
  if (!RemoveNow(handle_->Child(name), false, err)) Fail(Shown(name), err);
}

// Windows files carry access lists inherited from their folder, not a mode of their own.
void Folder::TakePermissions(std::string_view name, const Folder& from,
                             std::string_view from_name) const {
  CheckName(shown_, name);
  CheckName(from.shown_, from_name);
}

void Folder::RemoveEmptyFolder(std::string_view name) const {
  CheckName(shown_, name);
  DWORD err = 0;
  if (!RemoveNow(handle_->Child(name), true, err)) Fail(Shown(name), err);
}

std::vector<Folder::Entry> Folder::List() const {
  std::vector<Entry> entries;
  WIN32_FIND_DATAW data{};
  const HANDLE find = ::FindFirstFileExW((handle_->path + L'*').c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    // A drive's root has no "." or "..": empty, it has nothing to find.
    const DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return entries;
    Fail(path_, err);
  }
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    // With the reparse point attribute, dwReserved0 holds the tag.
    entries.push_back({Utf8(name), KindFrom(data.dwFileAttributes, data.dwReserved0)});
  } while (::FindNextFileW(find, &data));
  const DWORD err = ::GetLastError();
  ::FindClose(find);
  if (err != ERROR_NO_MORE_FILES) Fail(path_, err);
  return entries;
}

Kind Folder::KindOf(std::string_view name) const {
  if (!IsValidFileName(name)) return Kind::kNone;
  return KindAt(handle_->Child(name));
}

FileId Folder::Id() const { return FolderIdentity(handle_->path, true, path_); }

std::optional<FileState> Folder::StateOf(std::string_view name) const {
  if (!IsValidFileName(name)) return std::nullopt;
  const HANDLE h = ::CreateFileW(handle_->Child(name).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  FileState state;
  DWORD err = 0;
  const bool known = StateOfHandle(h, state, err);
  ::CloseHandle(h);
  if (!known) return std::nullopt;
  return state;
}

void Folder::Sync() const {
  // Flushing a folder needs a handle that may write, and not every file system can; renames
  // are written through already, so this is a best effort beyond them.
  const auto best_effort = [](DWORD err) {
    return err == ERROR_ACCESS_DENIED || err == ERROR_INVALID_FUNCTION ||
           err == ERROR_SHARING_VIOLATION || err == ERROR_WRITE_PROTECT ||
           err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_PARAMETER;
  };
  const HANDLE h = ::CreateFileW(OpenablePath(handle_->path).c_str(), GENERIC_WRITE, kShareAll,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    if (best_effort(err)) return;
    Fail(path_, err);
  }
  const bool flushed = ::FlushFileBuffers(h) != 0;
  const DWORD err = flushed ? 0 : ::GetLastError();
  ::CloseHandle(h);
  if (!flushed && !best_effort(err)) Fail(path_, err);
}

void Folder::SyncFile(std::string_view name) const {
  CheckName(shown_, name);
  // FlushFileBuffers wants a handle that may write.
  const HANDLE h = ::CreateFileW(handle_->Child(name).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    Fail(Shown(name), err);
  }
  const bool flushed = ::FlushFileBuffers(h) != 0;
  const DWORD err = flushed ? 0 : ::GetLastError();
  ::CloseHandle(h);
  if (!flushed) Fail(Shown(name), err);
}

std::int64_t Folder::FreeBytes() const {
  ULARGE_INTEGER available{}, total{}, free{};
  if (!::GetDiskFreeSpaceExW(handle_->path.c_str(), &available, &total, &free))
    Fail(path_, ::GetLastError());
  return static_cast<std::int64_t>(available.QuadPart);
}

std::int64_t Folder::BlockBytes() const {
  // GetDiskFreeSpaceW wants the root of the volume, which may be a mounted folder.
  std::wstring root(handle_->path.size() + 1, L'\0');
  if (!::GetVolumePathNameW(handle_->path.c_str(), root.data(), static_cast<DWORD>(root.size())))
    Fail(path_, ::GetLastError());
  root.resize(std::wcslen(root.c_str()));
  DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, clusters = 0;
  if (!::GetDiskFreeSpaceW(root.c_str(), &sectors_per_cluster, &bytes_per_sector, &free_clusters,
                           &clusters))
    Fail(path_, ::GetLastError());
  return static_cast<std::int64_t>(sectors_per_cluster) * bytes_per_sector;
}

// Block cloning on ReFS would need its own ioctl; not used.
bool Folder::Clones() const { return false; }

std::int64_t Folder::LargestFile() const {
  std::wstring root(handle_->path.size() + 1, L'\0');
  if (!::GetVolumePathNameW(handle_->path.c_str(), root.data(), static_cast<DWORD>(root.size())))
    return 0;
  root.resize(std::wcslen(root.c_str()));
  wchar_t system[MAX_PATH + 1] = {};
  if (!::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, system,
                               MAX_PATH + 1))
    return 0;
  // "FAT", "FAT32" (and "FAT12", "FAT16" where named so); "exFAT" holds larger files.
  return std::wcsncmp(system, L"FAT", 3) == 0 ? kFatLargestFile : 0;
}

bool Folder::NameFits(std::string_view name) const {
  // NTFS, FAT, exFAT, ReFS and UDF all hold names of up to 255 UTF-16 characters; asking the
  // volume costs a look at the device (which Wine says it cannot do) for the same answer.
  constexpr std::size_t kLongestName = 255;
  return Wide(name).size() <= kLongestName;
}

// ---- FolderLock

struct FolderLock::Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h != nullptr) ::CloseHandle(h);
  }
};

FolderLock::FolderLock() = default;
FolderLock::FolderLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
FolderLock::FolderLock(FolderLock&&) noexcept = default;
FolderLock& FolderLock::operator=(FolderLock&&) noexcept = default;
FolderLock::~FolderLock() = default;
bool FolderLock::Held() const { return handle_ && handle_->h != nullptr; }

FolderLock Folder::TryLock(bool exclusive) const {
  // The lock is the existence of named events: a named object lives while a handle to it is
  // open, so the system frees it with its holder's process, and nothing is written in the
  // folder. An exclusive holder keeps "-x" alive, shared holders "-s"; each side takes its
  // own name and then looks for the other's, so two sides can both back off, never both hold.
  // The name comes from the identity of the folder the path reaches, whatever path it is;
  // Global\ reaches the other sessions too (another user's event cannot be opened: it is held
  // all the same).
  const FileId id = FolderIdentity(handle_->path, true, path_);
  const auto hex = [](std::uint64_t value) {
    std::wstring text;
    do {
      text.insert(text.begin(), L"0123456789abcdef"[value & 15]);
      value >>= 4;
    } while (value != 0);
    return text;
  };
  const std::wstring base = L"Global\\velmo-lock-" + hex(id.device) + L'-' + hex(id.index) + L'-';
  const std::wstring mine = base + (exclusive ? L'x' : L's');
  const std::wstring other = base + (exclusive ? L's' : L'x');

  auto handle = std::make_unique<FolderLock::Handle>();
  ::SetLastError(ERROR_SUCCESS);
  handle->h = ::CreateEventW(nullptr, TRUE, FALSE, mine.c_str());
  const DWORD err = ::GetLastError();
  if (handle->h == nullptr) {
    if (err == ERROR_ACCESS_DENIED) return FolderLock();
    Fail(path_, err);
  }
  if (exclusive && err == ERROR_ALREADY_EXISTS) return FolderLock();
  if (const HANDLE theirs = ::OpenEventW(SYNCHRONIZE, FALSE, other.c_str())) {
    ::CloseHandle(theirs);
    return FolderLock();
  }
  if (::GetLastError() != ERROR_FILE_NOT_FOUND) return FolderLock();
  return FolderLock(std::move(handle));
}

// ---- The rest

Kind KindOf(const std::string& path) { return KindAt(ExtendedPath(path)); }

Kind KindReached(const std::string& path) {
  // Without FILE_FLAG_OPEN_REPARSE_POINT a link is followed to what it names.
  const HANDLE h = ::CreateFileW(ExtendedPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Kind::kNone;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(h, &info) != 0;
  ::CloseHandle(h);
  if (!known) return Kind::kOther;
  return KindFrom(info.dwFileAttributes & ~FILE_ATTRIBUTE_REPARSE_POINT, 0);
}

std::string InvalidNameReason(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return "недопустимое имя файла";
  const std::string windows = "недопустимое имя файла в Windows: ";
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return windows + "в имени есть управляющий символ";
    if (std::string_view(R"(\/:*?"<>|)").find(c) != std::string_view::npos)
      return windows + "в имени есть знак «" + c + "»";
  }
  if (name.back() == '.') return windows + "имя кончается точкой";
  if (name.back() == ' ') return windows + "имя кончается пробелом";
  if (const std::string device = DeviceName(name); !device.empty())
    return windows + "«" + device + "» — имя устройства";
  std::wstring wide;
  if (!StrictWide(name, wide)) return windows + "имя не в кодировке UTF-8";
  return {};
}

bool SameName(std::string_view a, std::string_view b) {
  if (a == b) return true;
  std::wstring wa, wb;
  if (!StrictWide(a, wa) || !StrictWide(b, wb)) return false;
  return ::CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(),
                                static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

std::string NameKey(std::string_view name) {
  std::wstring wide;
  if (!StrictWide(name, wide) || wide.empty()) return std::string(name);
  std::wstring upper(wide.size(), L'\0');
  const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(),
                                static_cast<int>(wide.size()), upper.data(),
                                static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (n <= 0) return std::string(name);
  upper.resize(static_cast<std::size_t>(n));
  return Utf8(upper);
}

std::string CurrentFolder() {
  std::wstring buffer;
  for (DWORD size = ::GetCurrentDirectoryW(0, nullptr); size > 0;) {
    buffer.resize(size);
    const DWORD n = ::GetCurrentDirectoryW(size, buffer.data());
    if (n < size) {
      buffer.resize(n);
      return WithSep(Utf8(buffer));
    }
    size = n;
  }
  Fail(".", ::GetLastError());
}

bool IsAbsolute(std::string_view path) {
  if (path.starts_with(R"(\\)")) return true;
  return path.size() >= 3 && IsAsciiLetter(path[0]) && path[1] == ':' && path[2] == '\\';
}

std::optional<std::string> FromWindows1251(std::string_view bytes) {
  // 0x98 is unassigned in Windows-1251; such a name is left as it was, as on Linux.
  if (bytes.find('\x98') != std::string_view::npos) return std::nullopt;
  if (bytes.empty()) return std::string();
  const int size = static_cast<int>(bytes.size());
  const int n = ::MultiByteToWideChar(1251, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(1251, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), n);
  return Utf8(wide);
}

std::size_t PageSize() {
  static const std::size_t size = [] {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return info.dwPageSize > 0 ? static_cast<std::size_t>(info.dwPageSize) : std::size_t{4096};
  }();
  return size;
}

// Windows has no signal for a file-size limit: a write past it fails like any other.
void IgnoreFileSizeSignal() {}

}  // namespace os
}  // namespace velmo
