// Path text made absolute and tidy, the same way for the window and velmo-cli.
#pragma once

#include <string>

namespace velmo {

// `text` (absolute path text) without "." levels and doubled separators; a root or a drive ends
// in its separator. ".." stays, as it may cross a link. On Windows the two separators that open
// "\\server\share\…" and "\\?\C:\…" stay as they are.
std::string CleanPathText(const std::string& text);

// `path` made absolute against the current folder and tidied as above: what the core's requests
// take, so that messages name files wherever they are read. On Windows "/" is a separator too,
// and "\films" is the root of the current folder's drive.
std::string AbsolutePathText(std::string path);

}  // namespace velmo
