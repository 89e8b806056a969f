// A par2::Folder in memory, for the fuzz targets: files by name, writes kept beside them.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "par2.h"

namespace velmo::fuzz {

class MemoryFolder : public par2::Folder {
 public:
  std::map<std::string, std::string> files;    // what is read
  std::map<std::string, std::string> written;  // what OpenWrite made

  std::unique_ptr<par2::Source> OpenRead(const std::string& name) override {
    const auto it = files.find(name);
    if (it == files.end()) return nullptr;
    return std::make_unique<Reader>(it->second);
  }
  std::unique_ptr<par2::Sink> OpenWrite(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (written.count(name)) throw std::runtime_error("written twice: " + name);
    return std::make_unique<Writer>(written[name], mutex_);
  }

 private:
  class Reader : public par2::Source {
   public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    std::uint64_t Length() override { return bytes_.size(); }
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
      // The library promises to read within the file: hold it to that.
      if (offset > bytes_.size() || n > bytes_.size() - offset) __builtin_trap();
      std::memcpy(buffer, bytes_.data() + offset, n);
    }

   private:
    const std::string& bytes_;
  };
  class Writer : public par2::Sink {
   public:
    Writer(std::string& bytes, std::mutex& mutex) : bytes_(bytes), mutex_(mutex) {}
    void WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
      std::lock_guard<std::mutex> lock(mutex_);
      // Nothing a set of a few KiB rebuilds is larger than this.
      if (offset + n > (std::uint64_t{1} << 26)) __builtin_trap();
      if (bytes_.size() < offset + n) bytes_.resize(offset + n);
      std::memcpy(bytes_.data() + offset, data, n);
    }
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
      std::lock_guard<std::mutex> lock(mutex_);
      if (offset > bytes_.size() || n > bytes_.size() - offset) __builtin_trap();
      std::memcpy(buffer, bytes_.data() + offset, n);
    }

   private:
    std::string& bytes_;
    std::mutex& mutex_;
  };
  std::mutex mutex_;
};

// A small piece set as the split writes one, always the same: three pieces of 700 bytes and a
// last of 333, the info file and a record (stand-in hashes).
inline std::map<std::string, std::string> SmallSet() {
  std::map<std::string, std::string> set;
  std::uint32_t x = 12345;
  auto bytes = [&](std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 16);
    }
    return s;
  };
  std::string record;
  for (int i = 1; i <= 4; ++i) {
    const std::string name = "00" + std::to_string(i) + ".div";
    set[name] = bytes(i == 4 ? 333 : 700);
    record += std::string(32, static_cast<char>('a' + i)) + "  " + name + "\n";
  }
  set["fileinfo.inf"] = "film.mkv\r\n";
  set["fileinfo.xxh128"] = record + std::string(32, 'f') + "  fileinfo.inf\n";
  return set;
}

}  // namespace velmo::fuzz
