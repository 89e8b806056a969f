#include "piece_set.h"

#include <algorithm>
#include <cstdio>

namespace velmo {

namespace {

// 1000 lines of 50 bytes and more: anything far larger is no record of ours.
constexpr std::size_t kMaxRecord = 1 << 20;

// Reads up to `limit` bytes of a file; `limit` + 1 tells the caller it was longer.
std::string ReadHead(const os::Folder& folder, std::string_view name, std::size_t limit) {
  os::File file = folder.OpenForReading(name);
  std::string text(limit + 1, '\0');
  text.resize(file.ReadAt(text.data(), text.size(), 0));
  file.Close();
  return text;
}

Problem BadRecord(const os::Folder& folder, std::string reason) {
  Problem p{ProblemCode::kBadRecord, folder.Shown(kRecordFileName), std::move(reason)};
  return p;
}

}  // namespace

std::optional<os::Folder> OpenPiecesFolder(const std::string& path) {
  if (os::KindOf(path.size() > 1 ? path.substr(0, path.size() - 1) : path) == os::Kind::kNone)
    return std::nullopt;
  return os::Folder::Open(path);
}

std::vector<std::string> ListDivFiles(const os::Folder& folder) {
  std::vector<std::string> names;
  for (os::Folder::Entry& e : folder.List())
    if (e.kind != os::Kind::kFolder && MatchesDivPattern(e.name)) names.push_back(std::move(e.name));
  std::sort(names.begin(), names.end());
  return names;
}

std::string InfoFileText(std::string_view name) { return std::string(name) + "\r\n"; }

std::optional<InfoFile> ReadInfoFile(const os::Folder& folder) {
  if (folder.KindOf(kInfoFileName) == os::Kind::kNone) return std::nullopt;
  InfoFile info;
  info.bytes = ReadHead(folder, kInfoFileName, kMaxInfoFile);
  const auto bad = [&](std::string reason) {
    return ProblemError({ProblemCode::kBadInfoFile, folder.Shown(kInfoFileName), std::move(reason)});
  };
  if (info.bytes.size() > kMaxInfoFile)
    throw bad("файл длиннее " + std::to_string(kMaxInfoFile) + " байт, а в нём только имя файла");
  const std::size_t end = info.bytes.find_first_of("\r\n");
  // The line, then its break; blank lines after it are harmless.
  if (end != std::string::npos &&
      info.bytes.find_first_not_of("\r\n", end) != std::string::npos)
    throw bad("в файле больше одной строки, а в нём только имя файла");
  const std::string line = info.bytes.substr(0, end);
  const auto first = line.find_first_not_of(' ');
  if (first != std::string::npos) {
    const auto last = line.find_last_not_of(' ');
    info.line = line.substr(first, last - first + 1);
  }
  return info;
}

std::string RecordText(const std::vector<RecordEntry>& entries) {
  std::string text;
  for (const RecordEntry& e : entries) text += e.hash.Hex() + "  " + e.name + "\n";
  return text;
}

std::optional<std::vector<RecordEntry>> ReadRecord(const os::Folder& folder,
                                                   std::string_view name) {
  if (folder.KindOf(name) == os::Kind::kNone) return std::nullopt;
  std::string text = ReadHead(folder, name, kMaxRecord);
  if (text.size() > kMaxRecord) throw ProblemError(BadRecord(folder, "файл проверки слишком велик"));
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::vector<RecordEntry> entries;
  std::size_t line_no = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    // "HASH  NAME", or "HASH *NAME" as written in binary mode.
    const std::optional<Hash128> hash =
        line.size() > 34 && line[32] == ' ' && (line[33] == ' ' || line[33] == '*')
            ? Hash128::FromHex(line.substr(0, 32))
            : std::nullopt;
    const std::string_view name = hash ? line.substr(34) : std::string_view();
    // Nor a control character, which no name of a set holds (one ending in CR would not even
    // read back as written).
    const bool control = std::any_of(name.begin(), name.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    // A record is outside input: it may only name files inside this folder.
    if (!hash || control || !os::IsValidFileName(name))
      throw ProblemError(
          BadRecord(folder, "файл проверки повреждён: строка " + std::to_string(line_no)));
    entries.push_back({std::string(name), *hash});
  }
  if (entries.empty()) throw ProblemError(BadRecord(folder, "файл проверки пуст"));
  return entries;
}

std::optional<Problem> CheckStructure(const os::Folder& folder,
                                      const std::vector<PieceFile>& pieces) {
  const auto broken = [&](std::string_view name, std::string reason) {
    return Problem{ProblemCode::kBadStructure, folder.Shown(name), std::move(reason)};
  };
  // A stray file is named as such before it can make a good piece look wrong.
  for (const PieceFile& p : pieces)
    if (PieceNumber(p.name) == 0) return broken(p.name, "файл не из набора: его имя не номер куска");
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const PieceFile& p = pieces[i];
    const int expected = static_cast<int>(i) + 1;
    if (PieceNumber(p.name) != expected) return broken(PieceName(expected), "кусок не найден");
    if (p.size == 0) return broken(p.name, "пустой кусок");
    const std::int64_t first = pieces.front().size;
    const bool last = i + 1 == pieces.size();
    if (!last && p.size != first)
      return broken(p.name, "размер куска (" + std::to_string(p.size) +
                                " байт) не такой, как у первого (" + std::to_string(first) +
                                " байт)");
    if (last && p.size > first) return broken(p.name, "последний кусок больше остальных");
  }
  return std::nullopt;
}

}  // namespace velmo
