#include "code_page.h"

#include <cstdint>
#include <optional>

namespace velmo {

std::filesystem::path PathFromText(std::string_view text) {
  // UTF-8 on every system: a plain string would go through Windows' ANSI code page.
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string TextFromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool IsUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    int follow = 0;
    char32_t c = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      follow = 1;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      follow = 2;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      follow = 3;
      c = b & 0x07;
    } else {
      return false;
    }
    if (i + follow >= bytes.size()) return false;
    for (int k = 1; k <= follow; ++k) {
      const auto f = static_cast<std::uint8_t>(bytes[i + k]);
      if ((f & 0xC0) != 0x80) return false;
      c = (c << 6) | (f & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((follow == 2 && c < 0x800) || (follow == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
      return false;
    i += follow + 1;
  }
  return true;
}

std::string NameFromInfoFile(std::string_view bytes, bool legacy) {
  if (!legacy || IsUtf8(bytes)) return std::string(bytes);
  return os::FromWindows1251(bytes).value_or(std::string(bytes));
}

}  // namespace velmo
