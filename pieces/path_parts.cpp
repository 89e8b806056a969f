#include "path_parts.h"

#include <stdexcept>

#include "platform.h"

namespace velmo {

std::string NameInPath(std::string_view path) {
  const auto at = path.rfind(kSep);
  if (at == std::string_view::npos) return {};
  return std::string(path.substr(at + 1));
}

std::string FolderOfPath(std::string_view path) {
  const auto at = path.rfind(kSep);
  if (at == std::string_view::npos) return {};
  return std::string(path.substr(0, at));
}

std::string WithoutLastFour(std::string_view text) {
  // Characters, not bytes: a Cyrillic letter is two bytes of UTF-8, and half of one is no name.
  std::size_t end = text.size();
  for (int dropped = 0; dropped < 4; ++dropped) {
    if (end == 0) throw std::invalid_argument("text shorter than four characters");
    do --end;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
  }
  return std::string(text.substr(0, end));
}

}  // namespace velmo
