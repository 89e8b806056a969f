// Test helpers: a temporary folder removed afterwards and small file utilities, on every system.
// Paths are UTF-8 path text, as in the program; std::filesystem takes them through FsPath.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

#include "platform.h"

namespace velmo::testing {

// UTF-8 path text as a std::filesystem path. Its narrow strings are read in the ANSI code page
// on Windows, so the text goes in as char8_t (on POSIX the bytes stay as they are, names that
// are not UTF-8 included).
inline std::filesystem::path FsPath(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The other way: a std::filesystem path as UTF-8 path text.
inline std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The name of the last level of `path`, as UTF-8.
inline std::string NameOf(const std::filesystem::path& path) { return PathText(path.filename()); }

class TestDir {
 public:
  // Under `base`, the system's temporary folder by default.
  explicit TestDir(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    const os::Folder folder = os::Folder::Open(PathText(base));
    path_ = folder.Path() + folder.CreateUniqueFolder("velmo-test-");
  }
  ~TestDir() {
    std::error_code ec;
    std::filesystem::remove_all(FsPath(path_), ec);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  // The folder's path text, or that of `name` inside it; a "/" in `name` stands for the
  // system's separator, so that one table of relative paths serves every system.
  std::string Path() const { return path_; }
  std::string Path(std::string name) const {
    for (char& c : name)
      if (c == '/') c = kSep;
    return path_ + kSep + name;
  }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that differ from position to position, so a misplaced slice shows.
inline std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return s;
}

// Everything under `folder`, dot names included: relative path -> content ("<dir>" for folders).
// Two equal snapshots mean the folder is unchanged byte for byte.
inline std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  const std::filesystem::path root = FsPath(folder);
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    const std::string rel = PathText(std::filesystem::relative(e.path(), root));
    files[rel] = e.is_directory() ? "<dir>" : ReadFile(PathText(e.path()));
  }
  return files;
}

}  // namespace velmo::testing
