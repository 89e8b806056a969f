// The record reader: fileinfo.xxh128 of any content, in a folder of its own. What it accepts
// writes back as a text it reads again to the same entries.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "piece_set.h"
#include "problem.h"

namespace {

// The target's own folder, removed at exit (never destroyed before that: it outlives statics).
const std::string& Dir() {
  static const std::string* dir = [] {
    const auto path = std::filesystem::temp_directory_path() /
                      ("velmo-fuzz-record-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Dir(), ec);
    });
    return new std::string(path.string());
  }();
  return *dir;
}

void Write(const std::string& bytes) {
  std::ofstream out(Dir() + "/fileinfo.xxh128", std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Write(std::string(reinterpret_cast<const char*>(data), size));
  const velmo::os::Folder folder = velmo::os::Folder::Open(Dir());
  std::optional<std::vector<velmo::RecordEntry>> entries;
  try {
    entries = velmo::ReadRecord(folder);
  } catch (const velmo::ProblemError&) {
    return 0;
  }
  if (!entries || entries->empty()) __builtin_trap();
  Write(velmo::RecordText(*entries));
  if (velmo::ReadRecord(folder) != entries) __builtin_trap();
  return 0;
}
