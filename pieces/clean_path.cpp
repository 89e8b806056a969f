/*
 * Rebuilds path text level by level, as text alone, so dot levels and doubled separators fall
 * away. Relative text is first joined to the current folder and then goes through the same
 * rebuilding.
 */
#include "clean_path.h"

#include <algorithm>

#include "platform.h"

namespace velmo {

std::string CleanPathText(const std::string& text) {
  std::string lead;
  std::size_t start = 0;
  if (kSep == '\\' && text.size() >= 2 && text[0] == kSep && text[1] == kSep) {
    lead = text.substr(0, 2);
    start = 2;
  }
  const std::size_t first = start;
  std::string clean;
  while (start <= text.size()) {
    std::size_t end = text.find(kSep, start);
    if (end == std::string::npos) end = text.size();
    const std::string level = text.substr(start, end - start);
    if (start == first && !level.empty())
      clean = level;  // a drive, where paths have one, or a server
    else if (!level.empty() && level != ".")
      clean += kSep + level;
    start = end + 1;
  }
  clean = lead + clean;
  // Text with no levels left, such as "/.", becomes the bare separator; "C:" gets one because on
  // Windows a drive alone means the current folder on it.
  return clean.empty() || clean.back() == ':' ? clean + kSep : clean;
}

std::string AbsolutePathText(std::string path) {
  if (kSep != '/') std::replace(path.begin(), path.end(), '/', kSep);
  if (os::IsAbsolute(path)) return CleanPathText(path);
  const std::string current = os::CurrentFolder();
  const bool from_root = !path.empty() && path[0] == kSep && current.size() > 1 && current[1] == ':';
  // Nothing is put between the two, so CurrentFolder() has to end in a separator. From "C:\work\",
  // "\films" gives "C:\films".
  return CleanPathText(from_root ? current.substr(0, 2) + path : current + path);
}

}  // namespace velmo
