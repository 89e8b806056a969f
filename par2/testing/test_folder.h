// Test helpers: a temporary folder removed afterwards, a Folder on a real directory, and small
// file utilities. Portable C++ only, so the tests build wherever the library does.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "par2.h"

namespace velmo::par2::testing {

class TestDir {
 public:
  TestDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ = std::filesystem::temp_directory_path() /
              ("velmo-par2-test-" + std::to_string(rd()) + std::to_string(rd()));
      if (std::filesystem::create_directory(path_)) return;
    }
    throw std::runtime_error("cannot make a temporary folder");
  }
  ~TestDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  std::string Path() const { return path_.string(); }
  std::string Path(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Every file of a folder: name -> content. Equal snapshots: the folder is unchanged.
inline std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    files[e.path().filename().string()] = ReadFile(e.path().string());
  return files;
}

// Names whose content differs between two snapshots (or that only one has), for messages.
inline std::string Differences(const std::map<std::string, std::string>& a,
                               const std::map<std::string, std::string>& b) {
  std::string out;
  for (const auto& [name, content] : a) {
    const auto it = b.find(name);
    if (it == b.end())
      out += " -" + name;
    else if (it->second != content)
      out += " ~" + name;
  }
  for (const auto& [name, content] : b)
    if (!a.count(name)) out += " +" + name;
  return out;
}

// A Folder on a directory; writes go to `write_dir` (the same directory by default).
class DiskFolder : public Folder {
 public:
  explicit DiskFolder(std::string dir, std::string write_dir = "")
      : dir_(std::move(dir)), write_dir_(write_dir.empty() ? dir_ : std::move(write_dir)) {}

  std::unique_ptr<Source> OpenRead(const std::string& name) override {
    const auto path = std::filesystem::path(dir_) / name;
    if (!std::filesystem::is_regular_file(path)) return nullptr;
    return std::make_unique<FileSource>(path.string());
  }
  std::unique_ptr<Sink> OpenWrite(const std::string& name) override {
    opened_.push_back(name);
    return std::make_unique<FileSink>((std::filesystem::path(write_dir_) / name).string());
  }
  const std::vector<std::string>& Opened() const { return opened_; }

 private:
  class FileSource : public Source {
   public:
    explicit FileSource(const std::string& path) : path_(path), in_(path, std::ios::binary) {
      if (!in_) throw std::runtime_error("cannot open " + path);
      length_ = std::filesystem::file_size(path);
    }
    std::uint64_t Length() override { return length_; }
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
      in_.seekg(static_cast<std::streamoff>(offset));
      in_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(n));
      if (!in_) throw std::runtime_error("cannot read " + path_);
    }

   private:
    std::string path_;
    std::ifstream in_;
    std::uint64_t length_ = 0;
  };
  class FileSink : public Sink {
   public:
    explicit FileSink(const std::string& path)
        : path_(path),
          io_(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc) {
      if (!io_) throw std::runtime_error("cannot create " + path);
    }
    void WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
      io_.seekp(static_cast<std::streamoff>(offset));
      io_.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
      if (!io_) throw std::runtime_error("cannot write " + path_);
    }
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
      io_.flush();
      io_.seekg(static_cast<std::streamoff>(offset));
      io_.read(static_cast<char*>(buffer), static_cast<std::streamsize>(n));
      if (!io_) throw std::runtime_error("cannot read back " + path_);
    }

   private:
    std::string path_;
    std::fstream io_;
  };

  std::string dir_, write_dir_;
  std::vector<std::string> opened_;
};

// A piece set as Velmo writes it: `pieces` pieces of `piece_size` bytes, the last `last_size`
// (piece_size when 0), then "fileinfo.inf" and "fileinfo.xxh128" (a stand-in of the real
// record's size). Returns the files in set order.
inline std::vector<InputFile> MakeSet(const TestDir& dir, int pieces, std::size_t piece_size,
                                      std::size_t last_size = 0, unsigned seed = 1) {
  std::vector<InputFile> files;
  std::string record;
  for (int i = 1; i <= pieces; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.div", i);
    const std::size_t size = i == pieces && last_size ? last_size : piece_size;
    WriteFile(dir.Path(name), RandomBytes(size, seed * 1000 + static_cast<unsigned>(i)));
    files.push_back({name, size});
    record += std::string(32, 'a' + static_cast<char>(i % 26)) + "  " + name + "\n";
  }
  const std::string info = "source.bin\r\n";
  WriteFile(dir.Path("fileinfo.inf"), info);
  files.push_back({"fileinfo.inf", info.size()});
  record += std::string(32, 'f') + "  fileinfo.inf\n";
  WriteFile(dir.Path("fileinfo.xxh128"), record);
  files.push_back({"fileinfo.xxh128", record.size()});
  return files;
}

// Runs a shell command, its output discarded; its exit status.
inline int Shell(const std::string& command) {
  const int rc = std::system((command + " >/dev/null 2>&1").c_str());
  return rc;
}

// The stock par2 runs through a POSIX shell.
inline bool HavePar2() {
  return std::filesystem::path::preferred_separator == '/' && Shell("par2 -V") == 0;
}

}  // namespace velmo::par2::testing
