#include "piece_set.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "code_page.h"
#include "fd.h"
#include "file_error.h"

namespace velmo {

namespace {

// A longer first line names no file anyway; reading stops there so memory stays small.
constexpr std::size_t kMaxInfoLine = 64 * 1024;
// 999 lines of 41 bytes and more: anything far larger is no record of ours.
constexpr std::size_t kMaxRecord = 1 << 20;

// Reads up to `limit` bytes of a file, stopping early once `enough` says so.
template <typename Enough>
std::string ReadHead(const std::string& path, std::size_t limit, Enough enough) {
  UniqueFd fd = OpenForReading(path);
  std::string text;
  char chunk[4096];
  while (text.size() < limit && !enough(text)) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError::FromErrno(path, errno);
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  fd.Close(path);
  return text;
}

void WriteNewFile(const std::string& path, const std::string& content) {
  UniqueFd fd = CreateReplacing(path);
  WriteAll(fd.get(), path, content.data(), content.size());
  fd.Close(path);
}

bool IsBareName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("\\/\0", 3)) == std::string_view::npos;
}

}  // namespace

std::string PieceName(std::string_view number) {
  return std::string(number) + std::string(kPieceExt);
}

std::string PieceName(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "%03d", number);
  return PieceName(std::string_view(text));
}

int PieceNumber(std::string_view name) {
  if (name.size() != 7 || !name.ends_with(kPieceExt)) return 0;
  int value = 0;
  for (int i = 0; i < 3; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    value = value * 10 + (name[i] - '0');
  }
  return value;
}

bool MatchesDivPattern(std::string_view file_name) { return file_name.ends_with(kPieceExt); }

std::vector<std::string> ListDivFiles(std::string_view folder) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(PathFromText(folder), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    std::string name = TextFromPath(it->path().filename());
    if (MatchesDivPattern(name)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

void WriteInfoFile(std::string_view folder, std::string_view name) {
  WriteNewFile(std::string(folder) + std::string(kInfoFileName), std::string(name) + "\r\n");
}

std::string ReadInfoFile(std::string_view folder) {
  const std::string path = std::string(folder) + std::string(kInfoFileName);
  std::string line = ReadHead(path, kMaxInfoLine, [](const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
  });
  line = line.substr(0, line.find_first_of("\r\n"));
  const auto first = line.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = line.find_last_not_of(' ');
  return NameFromInfoFile(std::string_view(line).substr(first, last - first + 1));
}

void WriteRecord(std::string_view folder, const std::vector<RecordEntry>& entries) {
  std::string text;
  for (const RecordEntry& e : entries) text += e.hash.Hex() + "  " + e.name + "\n";
  WriteNewFile(std::string(folder) + std::string(kRecordFileName), text);
}

std::optional<std::vector<RecordEntry>> ReadRecord(std::string_view folder) {
  const std::string path = std::string(folder) + std::string(kRecordFileName);
  if (KindOf(path) == NodeKind::kNone) return std::nullopt;
  const std::string text = ReadHead(path, kMaxRecord + 1, [](const std::string&) { return false; });
  if (text.size() > kMaxRecord) throw FileError(path, "файл проверки слишком велик");
  std::vector<RecordEntry> entries;
  std::size_t line_no = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // "HASH  NAME", or "HASH *NAME" as written in binary mode.
    RecordEntry entry;
    const bool form = line.size() > 34 && line[32] == ' ' && (line[33] == ' ' || line[33] == '*') &&
                      Hash128::FromHex(std::string(line.substr(0, 32)), entry.hash);
    entry.name = form ? std::string(line.substr(34)) : std::string();
    if (!form || !IsBareName(entry.name))
      throw FileError(path, "файл проверки повреждён: строка " + std::to_string(line_no));
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) throw FileError(path, "файл проверки пуст");
  return entries;
}

std::optional<SetProblem> CheckStructure(std::string_view folder,
                                         const std::vector<PieceFile>& pieces) {
  const std::string at(folder);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const PieceFile& p = pieces[i];
    const int number = PieceNumber(p.name);
    if (number == 0) return SetProblem{at + p.name, "файл не из набора: его имя не номер куска"};
    const int expected = static_cast<int>(i) + 1;
    if (number != expected) return SetProblem{at + PieceName(expected), "кусок не найден"};
    if (p.size == 0) return SetProblem{at + p.name, "пустой кусок"};
    const std::int64_t first = pieces.front().size;
    const bool last = i + 1 == pieces.size();
    if (!last && p.size != first)
      return SetProblem{at + p.name, "размер куска (" + std::to_string(p.size) +
                                         " байт) не такой, как у первого (" +
                                         std::to_string(first) + " байт)"};
    if (last && p.size > first) return SetProblem{at + p.name, "последний кусок больше остальных"};
  }
  return std::nullopt;
}

}  // namespace velmo
