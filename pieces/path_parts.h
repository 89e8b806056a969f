// Cutting path text at the platform separator. Text only: nothing here touches the disk.
//
//   NameInPath("/home/ann/film.mkv") == "film.mkv";  FolderOfPath(...) == "/home/ann"
#pragma once

#include <string>
#include <string_view>

namespace velmo {

// The part after the last separator; empty when there is none or the path ends in one.
std::string NameInPath(std::string_view path);

// The part before the last separator, without it; empty when there is none.
std::string FolderOfPath(std::string_view path);

// The text without its last four characters (of UTF-8, not bytes): a name without a dot and a
// three-letter extension. Throws std::invalid_argument when shorter.
std::string WithoutLastFour(std::string_view text);

}  // namespace velmo
