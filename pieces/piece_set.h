// The piece set on disk: NNN.div pieces and "fileinfo.inf" in one pieces folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmo {

inline constexpr std::string_view kInfoFileName = "fileinfo.inf";
inline constexpr std::string_view kPieceExt = ".div";

// "001" -> "001.div".
std::string PieceName(std::string_view number);

// True for a name the "*.div" pattern takes: it ends in ".div".
bool MatchesDivPattern(std::string_view file_name);

// Names (not paths) of the folder's files that match "*.div", in ascending name order.
// Directories are left out. A folder that cannot be read gives an empty list.
std::vector<std::string> ListDivFiles(std::string_view folder);

// Writes (replacing) folder/fileinfo.inf with the one line `name` + CR LF. `folder` ends in the
// separator. Throws FileError.
void WriteInfoFile(std::string_view folder, std::string_view name);

// The first line of folder/fileinfo.inf, up to CR, LF or CR LF, with leading and trailing
// spaces stripped. `folder` ends in the separator. Throws FileError when it cannot be read.
std::string ReadInfoFile(std::string_view folder);

}  // namespace velmo
