// The names of a piece set's files, and the rule every name of ours follows.
//
//   PieceName(7) == "007.div";  PieceNumber("007.div") == 7;  IsOwnName("fileinfo.inf")
#pragma once

#include <string>
#include <string_view>

namespace velmo {

inline constexpr std::string_view kInfoFileName = "fileinfo.inf";
inline constexpr std::string_view kRecordFileName = "fileinfo.xxh128";
inline constexpr std::string_view kPieceExt = ".div";
inline constexpr int kMaxPieces = 999;
// Every working name of ours starts so: a dot name that never matches "*.div".
inline constexpr std::string_view kWorkPrefix = ".velmo-";

// The piece of that number: three digits up to 999 ("007.div"), then as many as it takes.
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

// True for the names whose bytes a set's recovery files may rebuild: its pieces by number, the
// info file and the record. Recovery files are evidence about these, and nothing else.
bool IsSetDataName(std::string_view name);

}  // namespace velmo
