// The check files other tools write beside a set, read as outside input (bounded, never through
// a link): a Simple File Verification list (.sfv), the *sum files of GNU coreutils and xxhash
// (MD5SUMS, film.sha256, B2SUMS, …), and a file commander's .crc.
//
//   std::optional<SumFile> sums = ReadSumFile(folder, "SHA256SUMS");   // nullopt: not one
//   std::optional<CrcFile> crc = ReadCrcFile(folder, "film.crc");
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "digests.h"
#include "platform.h"

namespace velmo {

// A check file at most this long: a line per piece of the longest sets, and more.
inline constexpr std::size_t kMaxCheckFile = 4 << 20;

struct SumLine {
  std::string name;
  std::string hex;  // lower case
};

// A list of digests of one kind by file name: an .sfv (CRC-32) or a *sum file.
struct SumFile {
  std::string file;  // its own name
  DigestKind kind = DigestKind::kCrc32;
  std::vector<SumLine> lines;
};

// True for a name that is a check file's: "*.sfv", "*SUMS", "*.md5", "*.sha1", "*.sha256",
// "*.sha512", "*.b2", "*.xxh128", their "…sum" forms, and a commander's "*.crc".
bool IsCheckFileName(std::string_view name);

// Reads `name` as an .sfv (`NAME CRC32` lines, `;` comments) or a *sum file (`HASH  NAME` or
// `HASH *NAME`, the kind told by the file's name and the digests' length); nullopt when it is
// neither, or names nothing a folder can hold. Throws FileError when it cannot be read.
std::optional<SumFile> ReadSumFile(const os::Folder& folder, const std::string& name);

// A file commander's record of a joined file.
struct CrcFile {
  std::string file;                   // its own name
  std::string name;                   // filenameutf8=, else filename= read as Windows-1251
  std::optional<std::int64_t> size;   // size=
  std::optional<std::uint32_t> crc;   // crc32=
};

// Reads `name` as a commander's .crc (`key=value` lines, CR LF or LF); nullopt when it is not
// one. Throws FileError when it cannot be read.
std::optional<CrcFile> ReadCrcFile(const os::Folder& folder, const std::string& name);

// The .crc text Velmo writes for a joined file's `name`, `size` and `crc`, as Total Commander
// and Double Commander read it: the name in Windows-1251 ("_" for what it lacks) and in UTF-8.
std::string CrcFileText(const std::string& name, std::int64_t size, std::uint32_t crc);

}  // namespace velmo
