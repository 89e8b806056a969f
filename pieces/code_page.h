// Where path text meets std::filesystem, and the names of sets made on Russian Windows.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform.h"

namespace velmo {

// Path text (UTF-8) to a file-system path, and back, on every system.
std::filesystem::path PathFromText(std::string_view text);
std::string TextFromPath(const std::filesystem::path& path);

// True when `bytes` are well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

// A name recorded in an info file, as path text. Sets of the old format made on Russian
// Windows record it in Windows-1251: with `legacy`, a name that is not UTF-8 is read as that.
// Velmo's own sets (those with a record) keep the name's bytes as they are.
std::string NameFromInfoFile(std::string_view bytes, bool legacy = true);

// `utf8` in Windows-1251, as Russian Windows' programs read names; "_" for each character it
// lacks.
std::string ToWindows1251(std::string_view utf8);

}  // namespace velmo
