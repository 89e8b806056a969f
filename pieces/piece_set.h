// The piece set on disk: NNN.div pieces, "fileinfo.inf" and the record "fileinfo.xxh128" in
// one pieces folder, with PAR 2.0 recovery files beside them when asked for. Everything read here
// is outside input: bounded, never through a link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hash.h"
#include "piece_names.h"
#include "platform.h"
#include "problem.h"

namespace velmo {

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

// The longest info file taken: one line with a name of any system, and its line break.
inline constexpr std::size_t kMaxInfoFile = 4096;

// Reads the info file; nullopt when there is none. Throws ProblemError (kBadInfoFile) at once for
// one longer than kMaxInfoFile or of more than one line, FileError when it cannot be read.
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
std::optional<std::vector<RecordEntry>> ReadRecord(
    const os::Folder& folder, std::string_view name = kRecordFileName);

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
