#include "piece_set.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "code_page.h"
#include "fd.h"
#include "file_error.h"

namespace velmo {

namespace {

// A longer first line names no file anyway; reading stops there so memory stays small.
constexpr std::size_t kMaxInfoLine = 64 * 1024;

}  // namespace

std::string PieceName(std::string_view number) {
  return std::string(number) + std::string(kPieceExt);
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
  const std::string path = std::string(folder) + std::string(kInfoFileName);
  UniqueFd fd = CreateReplacing(path);
  const std::string line = std::string(name) + "\r\n";
  WriteAll(fd.get(), path, line.data(), line.size());
  fd.Close(path);
}

std::string ReadInfoFile(std::string_view folder) {
  const std::string path = std::string(folder) + std::string(kInfoFileName);
  UniqueFd fd = OpenForReading(path);
  std::string line;
  char chunk[4096];
  while (line.size() < kMaxInfoLine) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError::FromErrno(path, errno);
    }
    if (n == 0) break;
    const std::string_view got(chunk, static_cast<std::size_t>(n));
    const auto end = got.find_first_of("\r\n");
    line.append(got.substr(0, end));
    if (end != std::string_view::npos) break;
  }
  fd.Close(path);
  const auto first = line.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = line.find_last_not_of(' ');
  return line.substr(first, last - first + 1);
}

}  // namespace velmo
