// What both implementations of the platform layer share, and nothing above them sees.
#pragma once

#include <string>
#include <string_view>

namespace velmo::os {

// A name given to a folder's operation must stay inside it and be one this system takes as it
// is; else FileError naming `name` in `shown_folder`.
void CheckName(const std::string& shown_folder, std::string_view name);

}  // namespace velmo::os
