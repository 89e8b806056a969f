// The piece set on disk: NNN.div pieces, "fileinfo.inf" and the record "fileinfo.xxh128" in
// one pieces folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_copy.h"

namespace velmo {

inline constexpr std::string_view kInfoFileName = "fileinfo.inf";
inline constexpr std::string_view kRecordFileName = "fileinfo.xxh128";
inline constexpr std::string_view kPieceExt = ".div";
inline constexpr int kMaxPieces = 999;

// "001" -> "001.div".
std::string PieceName(std::string_view number);
// 7 -> "007.div".
std::string PieceName(int number);

// The number of a piece name, "001.div" to "999.div"; 0 for every other name.
int PieceNumber(std::string_view name);

// True for a name the "*.div" pattern takes: it ends in ".div".
bool MatchesDivPattern(std::string_view file_name);

// Names (not paths) of the folder's files that match "*.div", in ascending name order.
// Directories are left out. A folder that cannot be read gives an empty list.
std::vector<std::string> ListDivFiles(std::string_view folder);

// Writes (replacing) folder/fileinfo.inf with the one line `name` + CR LF. `folder` ends in the
// separator. Throws FileError.
void WriteInfoFile(std::string_view folder, std::string_view name);

// The first line of folder/fileinfo.inf, up to CR, LF or CR LF, with leading and trailing
// spaces stripped, as path text (see NameFromInfoFile). `folder` ends in the separator. Throws
// FileError when it cannot be read.
std::string ReadInfoFile(std::string_view folder);

// One line of the record: a piece and the XXH3-128 of its bytes.
struct RecordEntry {
  std::string name;
  Hash128 hash;
  bool operator==(const RecordEntry&) const = default;
};

// Writes (replacing) folder/fileinfo.xxh128, one "HASH  NAME" line per entry, as xxh128sum
// writes it. Throws FileError.
void WriteRecord(std::string_view folder, const std::vector<RecordEntry>& entries);

// Reads folder/fileinfo.xxh128; nullopt when there is none. Throws FileError when it cannot be
// read or is not of that format.
std::optional<std::vector<RecordEntry>> ReadRecord(std::string_view folder);

// What is wrong with a set: the file concerned and why.
struct SetProblem {
  std::string path;
  std::string reason;
};

struct PieceFile {
  std::string name;
  std::int64_t size = 0;
};

// The first thing that breaks the structure every set of the format has: pieces 001.div,
// 002.div, … with no gap and no other "*.div" file; none empty; every piece but the last of one
// size, the last not larger. `pieces` in name order; `folder` ends in the separator.
std::optional<SetProblem> CheckStructure(std::string_view folder,
                                         const std::vector<PieceFile>& pieces);

}  // namespace velmo
