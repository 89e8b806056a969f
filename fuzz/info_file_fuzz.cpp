// The info file reader: fileinfo.inf of any content. The name it reads, written back as the
// split writes it, reads again as the same name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "file_error.h"
#include "piece_set.h"
#include "problem.h"

namespace {

// The target's own folder, removed at exit (never destroyed before that: it outlives statics).
const std::string& Dir() {
  static const std::string* dir = [] {
    const auto path =
        std::filesystem::temp_directory_path() / ("velmo-fuzz-info-" + std::to_string(::getpid()));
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
  std::ofstream out(Dir() + "/fileinfo.inf", std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Write(std::string(reinterpret_cast<const char*>(data), size));
  const velmo::os::Folder folder = velmo::os::Folder::Open(Dir());
  std::optional<velmo::InfoFile> info;
  try {
    info = velmo::ReadInfoFile(folder);
  } catch (const velmo::ProblemError&) {
    return 0;
  } catch (const velmo::FileError&) {
    return 0;
  }
  if (!info) __builtin_trap();
  if (info->line.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  if (info->line.empty()) return 0;
  Write(velmo::InfoFileText(info->line));
  const std::optional<velmo::InfoFile> again = velmo::ReadInfoFile(folder);
  if (!again || again->line != info->line) __builtin_trap();
  return 0;
}
