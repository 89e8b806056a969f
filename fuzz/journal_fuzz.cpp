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
#include "fuzz_folder.h"
#include "working_folder.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const char* const kSet[][2] = {
    {"001.div", "first piece"}, {"002.div", "second"}, {"fileinfo.inf", "film.mkv\r\n"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  velmo::IsJournalText(text);
  const fs::path root = velmo::fuzz::Folder("journal");
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(root, ec)) fs::remove_all(e.path(), ec);
  for (const auto& [name, bytes] : kSet) velmo::fuzz::WriteWhole(root / name, bytes);
  const fs::path stage = root / ".velmo-split-abcd1234";
  fs::create_directories(stage / "earlier");
  velmo::fuzz::WriteWhole(stage / "journal", text);
  // What a stager might also hold: a file of a set's name.
  velmo::fuzz::WriteWhole(stage / "fileinfo.inf", "other.bin\r\n");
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
