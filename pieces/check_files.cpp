/*
 * Reads checksum files into names with digests, and writes the text of a .crc file. ReadSumFile
 * takes .sfv files and those with a digest and a name on each line, and is strict: one bad line
 * rejects the file. ReadCrcFile takes "key=value" text and is lenient, leaving out what it cannot
 * use. Both load the file through ReadCheckFile, which limits its size, and walk it with ForLines,
 * whose callback returns false to stop.
 */
#include "check_files.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "code_page.h"

namespace velmo {

namespace {

std::string Lower(std::string_view text) {
  std::string s(text);
  // The cast matters: std::tolower is undefined for the negative values that bytes above 127 have
  // where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsHex(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// The kind a *sum file's name says; nullopt where it says none ("SUMS", "CHECKSUMS").
std::optional<DigestKind> KindByName(const std::string& lower) {
  if (lower.find("sha512") != std::string::npos) return DigestKind::kSha512;
  if (lower.find("sha256") != std::string::npos) return DigestKind::kSha256;
  if (lower.find("sha1") != std::string::npos) return DigestKind::kSha1;
  if (lower.find("md5") != std::string::npos) return DigestKind::kMd5;
  if (lower.find("xxh128") != std::string::npos) return DigestKind::kXxh128;
  // "b2sum" counts at the start of the name, as in "B2SUMS", or as the extension.
  if (lower.find("blake2") != std::string::npos || lower.starts_with("b2sum") ||
      lower.ends_with(".b2") || lower.ends_with(".b2sum"))
    return DigestKind::kBlake2b;
  return std::nullopt;
}

// The kind a digest of `digits` hexadecimal digits is, where the name told none.
std::optional<DigestKind> KindByLength(std::size_t digits) {
  // Length alone is ambiguous: XXH128 digests also have 32 digits and BLAKE2b's full-size ones
  // 128, so those two are recognised by the file's name alone.
  switch (digits) {
    case 32:
      return DigestKind::kMd5;
    case 40:
      return DigestKind::kSha1;
    case 64:
      return DigestKind::kSha256;
    case 128:
      return DigestKind::kSha512;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> ReadCheckFile(const os::Folder& folder, const std::string& name) {
  if (folder.KindOf(name) != os::Kind::kFile) return std::nullopt;
  os::File file = folder.OpenForReading(name);
  // One byte over the limit, so that a file of exactly kMaxCheckFile bytes is told from a longer
  // one, which is refused instead of being cut short.
  std::string text(kMaxCheckFile + 1, '\0');
  text.resize(file.ReadAt(text.data(), text.size(), 0));
  if (text.size() > kMaxCheckFile) return std::nullopt;
  // Drops a UTF-8 byte order mark, which would otherwise become part of the first line's digest,
  // name or key.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

template <typename Each>
void ForLines(std::string_view text, Each&& each) {
  for (std::size_t pos = 0; pos < text.size();) {
    // A last line without a line feed ends at the end of the text, and a final line feed adds no
    // empty line: "a\r\nb\n" gives "a" and "b".
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!each(line)) return;
  }
}

// coreutils writes "\" before a line whose name holds a backslash or a line feed, escaped.
std::optional<std::string> Unescaped(std::string_view name, bool escaped) {
  if (!escaped) return std::string(name);
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '\\') {
      out += name[i];
      continue;
    }
    // A backslash with nothing after it, or before anything but "n" or another backslash, makes
    // the name invalid.
    if (++i >= name.size()) return std::nullopt;
    if (name[i] == 'n')
      out += '\n';
    else if (name[i] == '\\')
      out += '\\';
    else
      return std::nullopt;
  }
  return out;
}

}  // namespace

bool IsCheckFileName(std::string_view name) {
  const std::string lower = Lower(name);
  // The "sums" ending covers names without an extension, such as "SHA256SUMS"; the loop below
  // takes both ".md5" and ".md5sum".
  if (lower.ends_with(".sfv") || lower.ends_with(".crc") || lower.ends_with("sums")) return true;
  for (const char* ext : {".md5", ".sha1", ".sha256", ".sha512", ".b2", ".blake2", ".xxh128"})
    if (lower.ends_with(ext) || lower.ends_with(std::string(ext) + "sum")) return true;
  return false;
}

std::optional<SumFile> ReadSumFile(const os::Folder& folder, const std::string& name) {
  const std::string lower = Lower(name);
  // The .crc format belongs to ReadCrcFile.
  if (!IsCheckFileName(name) || lower.ends_with(".crc")) return std::nullopt;
  const std::optional<std::string> text = ReadCheckFile(folder, name);
  if (!text) return std::nullopt;
  SumFile sums;
  sums.file = name;
  bool ok = true;
  if (lower.ends_with(".sfv")) {
    sums.kind = DigestKind::kCrc32;
    ForLines(*text, [&](std::string_view line) {
      if (line.empty() || line.front() == ';') return true;
      // The checksum comes last and names may hold blanks, so the split is at the last one: "my
      // file.bin 1A2B3C4D" gives "my file.bin" and "1a2b3c4d".
      const std::size_t blank = line.find_last_of(" \t");
      const std::string_view crc = blank == std::string_view::npos ? "" : line.substr(blank + 1);
      std::string_view file = blank == std::string_view::npos ? "" : line.substr(0, blank);
      while (!file.empty() && (file.back() == ' ' || file.back() == '\t')) file.remove_suffix(1);
      // The assignment both records the failure and, as the returned false, stops ForLines.
      if (crc.size() != 8 || !IsHex(crc) || !os::IsValidFileName(file)) return ok = false;
      sums.lines.push_back({std::string(file), Lower(crc)});
      return true;
    });
  } else {
    std::optional<DigestKind> kind = KindByName(lower);
    ForLines(*text, [&](std::string_view line) {
      if (line.empty()) return true;
      const bool escaped = line.front() == '\\';
      if (escaped) line.remove_prefix(1);
      const std::size_t blank = line.find(' ');
      // After the digest come a blank and then a second blank or "*", the text and binary marks of
      // the *sum tools. The size test has to come first, since it guarantees that the character
      // after the blank exists.
      if (blank == std::string_view::npos || blank + 2 > line.size() ||
          (line[blank + 1] != ' ' && line[blank + 1] != '*'))
        return ok = false;
      const std::string_view hex = line.substr(0, blank);
      // Where the file's name gave no kind, the first digest's length settles it for the whole
      // file: after a 64-digit first line, a 40-digit one is rejected.
      if (!kind) kind = KindByLength(hex.size());
      const std::optional<std::string> file = Unescaped(line.substr(blank + 2), escaped);
      if (!kind || hex.size() != HexDigits(*kind) || !IsHex(hex) || !file ||
          !os::IsValidFileName(*file))
        return ok = false;
      sums.lines.push_back({*file, Lower(hex)});
      return true;
    });
    if (kind) sums.kind = *kind;
  }
  // A file with nothing but comments or empty lines counts as no checksum file.
  if (!ok || sums.lines.empty()) return std::nullopt;
  return sums;
}

std::optional<CrcFile> ReadCrcFile(const os::Folder& folder, const std::string& name) {
  if (!Lower(name).ends_with(".crc")) return std::nullopt;
  const std::optional<std::string> text = ReadCheckFile(folder, name);
  if (!text) return std::nullopt;
  CrcFile crc;
  crc.file = name;
  std::string legacy, utf8;
  ForLines(*text, [&](std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return true;
    const std::string key = Lower(line.substr(0, eq));
    const std::string_view value = line.substr(eq + 1);
    // Both names are kept until the end, so the order of the lines does not matter.
    if (key == "filename") legacy = std::string(value);
    if (key == "filenameutf8") utf8 = std::string(value);
    if (key == "size") {
      std::int64_t size = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), size);
      // The number must fill the whole value: "12x" or "-1" leaves the size unset without
      // rejecting the file.
      if (ec == std::errc() && end == value.data() + value.size() && size >= 0) crc.size = size;
    }
    if (key == "crc32" && value.size() == 8 && IsHex(value)) {
      std::uint32_t v = 0;
      std::from_chars(value.data(), value.data() + value.size(), v, 16);
      crc.crc = v;
    }
    return true;
  });
  // The UTF-8 name wins when it is present and valid; otherwise the legacy one is converted.
  crc.name = !utf8.empty() && IsUtf8(utf8) ? utf8 : NameFromInfoFile(legacy, true);
  // One usable field is enough; with none of the three, the text is not taken for a .crc file.
  if (crc.name.empty() && !crc.size && !crc.crc) return std::nullopt;
  return crc;
}

std::string CrcFileText(const std::string& name, std::int64_t size, std::uint32_t crc) {
  char hex[16];
  // Eight digits with leading zeros, which ReadCrcFile requires: 0x1F is written as "0000001F".
  std::snprintf(hex, sizeof hex, "%08X", crc);
  return "filename=" + ToWindows1251(name) + "\r\nfilenameutf8=" + name + "\r\nsize=" +
         std::to_string(size) + "\r\ncrc32=" + hex + "\r\n";
}

}  // namespace velmo
