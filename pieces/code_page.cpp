#include "code_page.h"

namespace velmo {

std::filesystem::path PathFromText(std::string_view text) {
  return std::filesystem::path(std::string(text));
}

std::string TextFromPath(const std::filesystem::path& path) { return path.string(); }

}  // namespace velmo
