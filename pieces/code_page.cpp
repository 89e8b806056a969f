/*
 * Carries names between UTF-8 text, file-system paths and Windows-1251. A name from an info file
 * is first tested for strict UTF-8, and only one that fails is converted, since Windows-1251 text
 * seldom forms valid sequences by chance. The opposite direction decodes each character by hand
 * and maps it through a fixed range or a table.
 */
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
    // The sequence's last byte is at i + follow, so a name cut off mid-character fails here,
    // before anything past the end is read.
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
  // When the conversion yields nothing, the name keeps its raw bytes instead of being lost.
  return os::FromWindows1251(bytes).value_or(std::string(bytes));
}

namespace {

// Windows-1251's 0x80 to 0xBF in Unicode (0x98 is unassigned); 0xC0 to 0xFF are А to я.
constexpr char16_t kUpperHalf[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

}  // namespace

std::string ToWindows1251(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<std::uint8_t>(utf8[i]);
    char32_t c = b;
    // -1 marks a stray continuation byte (0x80 to 0xBF). It, or a lead byte whose sequence would
    // run past the end, costs one "_" and one byte, and decoding resumes at the next.
    int follow = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
    if (follow < 0 || (follow > 0 && i + static_cast<std::size_t>(follow) >= utf8.size())) {
      out += '_';
      ++i;
      continue;
    }
    // Leaves the lead byte's own bits: the mask is 0x1F, 0x0F or 0x07 for one, two or three
    // following bytes.
    if (follow > 0) c = b & (0x3F >> follow);
    for (int k = 1; k <= follow; ++k) c = (c << 6) | (static_cast<std::uint8_t>(utf8[i + k]) & 0x3F);
    i += static_cast<std::size_t>(follow) + 1;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c >= 0x0410 && c <= 0x044F) {
      out += static_cast<char>(0xC0 + (c - 0x0410));
    } else {
      // The table's index is the byte less 0x80: № (U+2116) sits at 57 and gives 0xB9. The zero
      // entry for 0x98 never matches, as c is at least 0x80 here.
      char mapped = '_';
      for (int k = 0; k < 64; ++k)
        if (kUpperHalf[k] == c) mapped = static_cast<char>(0x80 + k);
      out += mapped;
    }
  }
  return out;
}

}  // namespace velmo
