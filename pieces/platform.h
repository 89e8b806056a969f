// Every call the core makes to the operating system, behind one small interface: files, folders
// and the operations on them, locks, identities and the reasons for errors. One implementation
// per system (platform_posix.cpp, platform_win.cpp); nothing above this file knows which.
//
// Paths and names are UTF-8 path text; a Folder's operations take bare names inside it, so once a
// folder is open nothing that renames or replaces a folder above it changes what they reach.
//
//   os::Folder folder = os::Folder::Open("/home/ann/film_vlm");
//   os::File piece = folder.CreateNew("001.div");
//   piece.Write(data, size);
//   piece.Sync();
//   folder.Sync();
//
// Every failure throws FileError naming the path it concerns, with the system's reason.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_error.h"

namespace velmo {

// The platform's path separator in path text.
#ifdef _WIN32
inline constexpr char kSep = '\\';
#else
inline constexpr char kSep = '/';
#endif

// Folder path text ending in one separator, as the folder's files are named after it.
inline std::string WithSep(std::string folder) {
  if (folder.empty() || folder.back() != kSep) folder += kSep;
  return folder;
}

}  // namespace velmo

namespace velmo::os {

// What FAT holds in one file: its size field has 32 bits.
inline constexpr std::int64_t kFatLargestFile = 0xFFFFFFFFLL;

// Which file a name or a handle reaches, whatever the path's text.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId&) const = default;
};

// What tells one version of a file from another: its identity, length and times.
struct FileState {
  FileId id;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;  // the inode's change time where there is one, else 0
  bool operator==(const FileState&) const = default;
};

enum class Kind { kNone, kFolder, kFile, kOther };

// An open file. Closes on destruction; Close() reports a failed close.
class File {
 public:
  File();
  File(File&&) noexcept;
  File& operator=(File&&) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool IsOpen() const;
  const std::string& Path() const { return path_; }  // as named in messages
  void ShowAs(std::string path) { path_ = std::move(path); }

  // Reads up to `size` bytes at `offset`; fewer only at the file's end (0 there).
  std::size_t ReadAt(void* data, std::size_t size, std::int64_t offset) const;
  // Writes all of `data` at the current position.
  void Write(const void* data, std::size_t size);
  // Writes all of `data` at `offset`, leaving the current position where it was.
  void WriteAt(const void* data, std::size_t size, std::int64_t offset);
  // Starts writing the range out to the device without waiting; a hint, where the system has it.
  void StartWriteback(std::int64_t offset, std::int64_t length);
  // Waits until the range has reached the device, where the system can tell; else does nothing.
  void WaitWriteback(std::int64_t offset, std::int64_t length);
  // Makes the file's data and metadata durable.
  void Sync();
  FileState State() const;
  // Lets the system copy `length` bytes of `from` at `from_offset` to this file's current
  // position, sharing extents where the file system can. Returns the bytes copied (fewer only
  // when `from` ends), or -1 when the system cannot copy between these files.
  std::int64_t CopyFrom(const File& from, std::int64_t from_offset, std::int64_t length);
  void Close();

  struct Handle;  // the system's own handle, known to the implementation only

 private:
  friend class Folder;
  friend File OpenForReading(const std::string& path);
  File(std::unique_ptr<Handle> handle, std::string path);
  std::unique_ptr<Handle> handle_;
  std::string path_;
};

class FolderLock;

// An open folder; operations on names inside it.
class Folder {
 public:
  Folder();
  Folder(Folder&&) noexcept;
  Folder& operator=(Folder&&) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder();

  // Opens an existing folder (a final link is followed).
  static Folder Open(const std::string& path);

  bool IsOpen() const;
  // Path text of the folder, ending in the separator; what messages name.
  const std::string& Path() const { return path_; }
  // Messages about files in this folder name them as if they were in `shown` (ends in the
  // separator): a staging folder's files are named where they will be.
  void ShowAs(std::string shown) { shown_ = std::move(shown); }
  std::string Shown(std::string_view name) const;

  // A regular file, for reading; a link, a FIFO, a device or a folder is refused without
  // waiting: a folder's files are outside input and read as what they are.
  File OpenForReading(std::string_view name) const;
  // A new file; fails when the name is taken by anything.
  File CreateNew(std::string_view name) const;
  // A new file holding `bytes`, made durable with `sync`: for the small files of a set.
  void WriteNew(std::string_view name, std::string_view bytes, bool sync = true) const;
  // A new folder inside; fails when the name is taken.
  void CreateFolder(std::string_view name) const;
  // A new folder named `prefix` + random characters; returns its name.
  std::string CreateUniqueFolder(std::string_view prefix) const;
  Folder OpenFolder(std::string_view name) const;

  // Renames `name` to `to_name` in `to` (same file system), replacing a file of that name.
  void Rename(std::string_view name, const Folder& to, std::string_view to_name) const;
  // As Rename, but false (and nothing changed) when `to_name` is taken.
  bool RenameNoReplace(std::string_view name, const Folder& to, std::string_view to_name) const;
  void RemoveFile(std::string_view name) const;
  // Gives the file `name` the permissions of the file `from_name` in `from`, as a file that
  // replaces another keeps its mode. Nothing when that is no file, or where the system keeps no
  // permissions of this kind.
  void TakePermissions(std::string_view name, const Folder& from,
                       std::string_view from_name) const;
  void RemoveEmptyFolder(std::string_view name) const;

  struct Entry {
    std::string name;
    Kind kind = Kind::kNone;
  };
  // Every entry but "." and "..", in no particular order.
  std::vector<Entry> List() const;
  // What `name` is, a final link not followed (a link is kOther).
  Kind KindOf(std::string_view name) const;
  // The state of what `name` reaches; nullopt when nothing is there.
  std::optional<FileState> StateOf(std::string_view name) const;
  // The identity of this folder, whatever path reached it.
  FileId Id() const;

  // Makes the folder's entries durable.
  void Sync() const;
  // Makes the data and metadata of the file `name` durable, written through another handle.
  void SyncFile(std::string_view name) const;
  // Bytes the user may still write on this folder's file system.
  std::int64_t FreeBytes() const;
  // The allocation unit of this folder's file system.
  std::int64_t BlockBytes() const;
  // True when the file system shares extents on a copy (XFS with reflink, btrfs).
  bool Clones() const;
  // The largest file this folder's file system can hold, or 0 where it sets no limit a split
  // could reach: 4 GiB - 1 on FAT (FAT12, FAT16, FAT32); exFAT, NTFS, ext4 and the rest, 0.
  std::int64_t LargestFile() const;
  // False where this folder's file system refuses a name as long as `name` (255 bytes on ext4,
  // 255 UTF-16 characters on Windows): found before a long copy, not at its rename.
  bool NameFits(std::string_view name) const;

  // Takes the folder's lock, exclusive or shared, without waiting; the lock is not held (and
  // nothing is written) when another run holds it. It frees itself if its holder dies.
  FolderLock TryLock(bool exclusive) const;

  struct Handle;

 private:
  Folder(std::unique_ptr<Handle> handle, std::string path);
  std::unique_ptr<Handle> handle_;
  std::string path_;
  std::string shown_;
};

class FolderLock {
 public:
  FolderLock();
  FolderLock(FolderLock&&) noexcept;
  FolderLock& operator=(FolderLock&&) noexcept;
  ~FolderLock();
  bool Held() const;

  struct Handle;

 private:
  friend class Folder;
  explicit FolderLock(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// A regular file by its path, for reading; refused as Folder::OpenForReading refuses.
File OpenForReading(const std::string& path);

// What `path` is, a final link not followed.
Kind KindOf(const std::string& path);
// What `path` reaches, links followed (as the Open dialog and a drop follow them).
Kind KindReached(const std::string& path);

// True when `name` can be a file's name in a folder on this system: not empty, not "." or "..",
// no separator or NUL, nor anything else the system refuses in a name.
bool IsValidFileName(std::string_view name);
// The system's own reason when `name` cannot be a file's name, or empty.
std::string InvalidNameReason(std::string_view name);
// A name this system can hold, as near `name` as may be: each character it refuses in a name
// becomes "_", and so do what it refuses at a name's end; a name it reserves gets a "_" before it.
std::string SuggestedName(std::string_view name);

// Whether two names in one folder name the same file: byte for byte here, without regard to
// case on Windows.
bool SameName(std::string_view a, std::string_view b);
// A key for `name` that two names share when SameName takes them for one: the name itself here,
// its upper case on Windows. For looking names up in maps.
std::string NameKey(std::string_view name);

// The current folder as path text ending in the separator.
std::string CurrentFolder();
// True when `path` is absolute on this system.
bool IsAbsolute(std::string_view path);

// Text in Windows-1251 as UTF-8; nullopt when the system cannot convert it.
std::optional<std::string> FromWindows1251(std::string_view bytes);

// The system's memory page size.
std::size_t PageSize();

// Past a file-size limit the system would kill the program mid-write; this makes it an error
// that is reported and cleaned up like any other. Process-wide; does nothing where there is none.
void IgnoreFileSizeSignal();

}  // namespace velmo::os
