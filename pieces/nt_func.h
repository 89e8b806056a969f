// Cutting path text at the platform separator. Text only: nothing here touches the disk.
#pragma once

#include <string>
#include <string_view>

namespace NT_Func {

// The part after the last separator; empty when there is none or the path ends in one.
std::string GetFn(std::string_view path);

// The part before the last separator, without it; empty when there is none.
std::string GetDir(std::string_view path);

// The text without its last four characters (of UTF-8, not bytes). Throws
// std::invalid_argument when shorter.
std::string CutExt(std::string_view text);

}  // namespace NT_Func
