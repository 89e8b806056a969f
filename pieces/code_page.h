// The one place where path text meets the file system's own encoding.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmo {

// The platform's path separator as used in path text.
#ifdef _WIN32
inline constexpr char kSep = '\\';
#else
inline constexpr char kSep = '/';
#endif

// Path text to a file-system path. On Linux the text already is the name's own bytes.
std::filesystem::path PathFromText(std::string_view text);

// A file-system path back to path text.
std::string TextFromPath(const std::filesystem::path& path);

// True when `bytes` are well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

// A name recorded in an info file, as path text. Sets made on Russian Windows record it in
// Windows-1251: a name that is not UTF-8 is read as that.
std::string NameFromInfoFile(std::string_view bytes);

}  // namespace velmo
