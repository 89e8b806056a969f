// The record reader: fileinfo.xxh128 of any content, in a folder of its own. What it accepts
// writes back as a text it reads again to the same entries.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_folder.h"
#include "piece_set.h"
#include "problem.h"

namespace {

void Write(const std::string& bytes) {
  velmo::fuzz::WriteWhole(velmo::fuzz::Folder("record") + "/fileinfo.xxh128", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Write(std::string(reinterpret_cast<const char*>(data), size));
  const velmo::os::Folder folder = velmo::os::Folder::Open(velmo::fuzz::Folder("record"));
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
