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
#include "fuzz_folder.h"
#include "piece_set.h"
#include "problem.h"

namespace {

void Write(const std::string& bytes) {
  velmo::fuzz::WriteWhole(velmo::fuzz::Folder("info") + "/fileinfo.inf", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Write(std::string(reinterpret_cast<const char*>(data), size));
  const velmo::os::Folder folder = velmo::os::Folder::Open(velmo::fuzz::Folder("info"));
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
