// Windows' wide text and the UTF-8 that Velmo speaks everywhere above the system, converted in
// one place for the platform layer, the window's launch, velmo-cli's console and the tests.
//
//   ::DeleteFileW(os::Wide(path).c_str());
#pragma once

#ifdef _WIN32
#include <string>
#include <string_view>

namespace velmo::os {

// Invalid UTF-8 becomes U+FFFD: such a name reaches no file.
std::wstring Wide(std::string_view text);
std::string Utf8(std::wstring_view wide);

}  // namespace velmo::os
#endif
