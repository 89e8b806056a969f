// A working folder's journal of any content, planted beside a whole set: reading it must not
// fail in any way but refusing it, and finishing the folder's leftovers must leave every file of
// the set in place as it was, whatever the journal claims.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "file_error.h"
#include "working_folder.h"

namespace fs = std::filesystem;

namespace {

const std::string& Dir() {
  static const std::string* dir = [] {
    const auto path = fs::temp_directory_path() / ("velmo-fuzz-journal-" + std::to_string(::getpid()));
    fs::create_directories(path);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Dir(), ec);
    });
    return new std::string(path.string());
  }();
  return *dir;
}

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) __builtin_trap();
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* const kSet[][2] = {{"001.div", "first piece"}, {"002.div", "second"},
                               {"fileinfo.inf", "film.mkv\r\n"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  velmo::IsJournalText(text);
  const fs::path root = Dir();
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec)) fs::remove_all(e.path(), ec);
  for (const auto& [name, bytes] : kSet) Write(root / name, bytes);
  const fs::path stage = root / ".velmo-split-abcd1234";
  fs::create_directories(stage / "earlier");
  Write(stage / "journal", text);
  // What a stager might also hold: a file of a set's name.
  Write(stage / "fileinfo.inf", "other.bin\r\n");
  try {
    const velmo::os::Folder folder = velmo::os::Folder::Open(root.string());
    velmo::InspectLeftovers(folder);
    velmo::FinishLeftovers(folder);
  } catch (const velmo::FileError&) {
  }
  for (const auto& [name, bytes] : kSet)
    if (Read(root / name) != bytes) __builtin_trap();
  return 0;
}
