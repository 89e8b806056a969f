// A fuzz target's own folder and its files: made once, removed at exit.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace velmo::fuzz {

// The folder `velmo-fuzz-WHAT-PID` in the system's temporary folder (never destroyed before the
// exit: it outlives statics).
inline const std::string& Folder(const char* what) {
  static const std::string* dir = [what] {
    const auto path = std::filesystem::temp_directory_path() /
                      ("velmo-fuzz-" + std::string(what) + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path);
    static const std::string removed = path.string();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed, ec);
    });
    return new std::string(path.string());
  }();
  return *dir;
}

// Writes `bytes` as the whole file `path`; a write that fails ends the run.
inline void WriteWhole(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) __builtin_trap();
}

}  // namespace velmo::fuzz
