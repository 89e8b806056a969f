// Absolute path text made tidy, the same way for the window and velmo-cli.
#pragma once

#include <string>

namespace velmo {

// `text` (absolute path text) without "." levels and doubled separators; a root or a drive ends
// in its separator. ".." stays, as it may cross a link. On Windows the two separators that open
// "\\server\share\…" and "\\?\C:\…" stay as they are.
std::string CleanPathText(const std::string& text);

}  // namespace velmo
