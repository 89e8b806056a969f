// Another tool's check file of any content (.sfv, a *sum file, a commander's .crc): read as one,
// it gives names a folder can hold and digests of the kind's length, or nothing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "check_files.h"
#include "file_error.h"
#include "fuzz_folder.h"

namespace fs = std::filesystem;

namespace {}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the file's name, and with it how it is read.
  static const char* const kNames[] = {"set.sfv",     "SHA256SUMS", "film.md5", "B2SUMS",
                                       "film.xxh128", "CHECKSUMS",  "film.crc"};
  const std::string name = kNames[data[0] % (sizeof kNames / sizeof kNames[0])];
  {
    std::ofstream out(fs::path(velmo::fuzz::Folder("check")) / name,
                      std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  const velmo::os::Folder folder = velmo::os::Folder::Open(velmo::fuzz::Folder("check"));
  try {
    if (const auto sums = velmo::ReadSumFile(folder, name)) {
      for (const velmo::SumLine& line : sums->lines)
        if (!velmo::os::IsValidFileName(line.name) ||
            line.hex.size() != velmo::HexDigits(sums->kind))
          __builtin_trap();
    }
    if (const auto crc = velmo::ReadCrcFile(folder, name)) {
      if (crc->size && *crc->size < 0) __builtin_trap();
    }
  } catch (const velmo::FileError&) {
  }
  std::error_code ec;
  fs::remove(fs::path(velmo::fuzz::Folder("check")) / name, ec);
  return 0;
}
