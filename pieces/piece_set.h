// The piece set on disk: NNN.div pieces, "fileinfo.inf" and the record "fileinfo.xxh128" in
// one pieces folder, with PAR 2.0 recovery files beside them when asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hash.h"
#include "platform.h"
#include "problem.h"

namespace velmo {

inline constexpr std::string_view kInfoFileName = "fileinfo.inf";
inline constexpr std::string_view kRecordFileName = "fileinfo.xxh128";
inline constexpr std::string_view kPieceExt = ".div";
inline constexpr int kMaxPieces = 999;
// Every working name of ours starts so: a dot name that never matches "*.div".
inline constexpr std::string_view kWorkPrefix = ".velmo-";

// "001" -> "001.div".
std::string PieceName(std::string_view number);
// 7 -> "007.div".
std::string PieceName(int number);

// The number of a piece name, "001.div" to "999.div"; 0 for every other name.
int PieceNumber(std::string_view name);

// True for a name the "*.div" pattern takes: it ends in ".div" (in any case where names are
// compared without regard to case).
bool MatchesDivPattern(std::string_view file_name);

// True for the names of recovery files: "fileinfo.par2" and "fileinfo.vol….par2".
bool IsRecoveryFileName(std::string_view name);

// True for a name the set uses for itself: a "*.div" name, the info file, the record, a
// recovery file, or one of our working names. Such a name is never a joined file's.
bool IsOwnName(std::string_view name);

// Names (not paths) of the folder's files that match "*.div", in ascending name order.
// Folders are left out.
std::vector<std::string> ListDivFiles(const os::Folder& folder);

// The pieces folder at `path` (folder path text ending in a separator); nullopt when nothing is
// there, as a folder that is not there holds no pieces either.
std::optional<os::Folder> OpenPiecesFolder(const std::string& path);

// The info file's one line for `name`: the name, then CR LF.
std::string InfoFileText(std::string_view name);

// The info file as read: its bytes, and the name its first line gives.
struct InfoFile {
  std::string bytes;  // the whole file, as hashed in the record
  std::string line;   // the first line, up to CR, LF or CR LF, spaces around it stripped
};

// Reads the info file; nullopt when there is none. Throws FileError when it cannot be read.
std::optional<InfoFile> ReadInfoFile(const os::Folder& folder);

// One line of the record: a file of the set and the XXH3-128 of its bytes.
struct RecordEntry {
  std::string name;
  Hash128 hash;
  bool operator==(const RecordEntry&) const = default;
};

// The record's text: one "HASH  NAME" line per entry, as xxh128sum writes it.
std::string RecordText(const std::vector<RecordEntry>& entries);

// Reads the record as xxh128sum -c reads it (CR LF, a leading byte-order mark and empty lines
// are fine); nullopt when there is none. Throws FileError when it cannot be read, and a
// Problem (kBadRecord) when it is not of that format.
std::optional<std::vector<RecordEntry>> ReadRecord(const os::Folder& folder);

struct PieceFile {
  std::string name;
  std::int64_t size = 0;
};

// The first thing that breaks the shape every set of the format has, as a kBadStructure
// problem: every "*.div" name a piece number (these first), pieces 001.div, 002.div, … with no
// gap, none empty, every piece but the last of one size, the last not larger. `pieces` in name
// order.
std::optional<Problem> CheckStructure(const os::Folder& folder,
                                      const std::vector<PieceFile>& pieces);

}  // namespace velmo
