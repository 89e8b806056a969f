#include "join.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "byte_copy.h"
#include "code_page.h"
#include "fd.h"
#include "file_error.h"
#include "piece_set.h"

namespace velmo {

namespace {

MessageBoxRequest NoPieces() {
  return {"В этой директории нет поделённых файлов!", "Error", kIconError, kButtonsOk};
}

// The recorded name comes from whoever made the piece set: it may only name a file inside
// the pieces folder.
bool IsBareFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("\\/:\0", 4)) == std::string::npos;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Writes the pieces into a temporary file beside them and only then gives it the recorded
// name, so a failure never leaves a partial file, nor harms an earlier file of that name.
void JoinPieces(const std::string& folder, const std::vector<std::string>& pieces,
                const std::string& name) {
  std::string temp_path;
  // A dot name ending in ".part" stays out of "*.div" and out of the way.
  UniqueFd out = CreateUnique(folder + ".velmo-", ".part", temp_path);
  try {
    for (const std::string& piece : pieces) {
      const std::string piece_path = folder + piece;
      UniqueFd in = OpenForReading(piece_path);
      const std::int64_t length = FileLength(in.get(), piece_path);
      if (length == 0) throw FileError(piece_path, "пустой кусок");
      CopyRange(in.get(), piece_path, 0, out.get(), temp_path, length);
      in.Close(piece_path);
    }
    out.Close(temp_path);
    const std::string target = folder + name;
    if (::rename(temp_path.c_str(), target.c_str()) != 0) throw FileError::FromErrno(target, errno);
  } catch (...) {
    out = UniqueFd();
    ::unlink(temp_path.c_str());
    throw;
  }
}

}  // namespace

bool JoinRequest(JoinState& state, const BrowseForFolderFn& browse, const std::string& start,
                 MessageBoxes& boxes) {
  try {
    if (!state.JoinByDrop) {
      state.JoinDir = browse(start, kJoinPrompt);
      if (state.JoinDir.empty()) return false;
    }
    const std::vector<std::string> pieces = ListDivFiles(state.JoinDir);
    if (!state.JoinByDrop && pieces.empty()) {
      boxes.Show(NoPieces());
      return false;
    }
    // Added once: a repeated request after a failed drop must not grow the path.
    if (state.JoinDir.empty() || state.JoinDir.back() != kSep) state.JoinDir += kSep;
    const std::string name = ReadInfoFile(state.JoinDir);
    if (pieces.size() < 2) {
      boxes.Show(NoPieces());
      return false;
    }
    if (!IsBareFileName(name)) throw FileError(state.JoinDir + name, "недопустимое имя файла");
    JoinPieces(state.JoinDir, pieces, name);
    state.JoinByDrop = false;
    boxes.Show({"Работа завершена! Файл склеен и сохранён под именем " + state.JoinDir + name + ".",
                "Work Complete!", kIconInformation, kButtonsOk});
    return true;
  } catch (...) {
    boxes.Show({"Возникла неизвестная ошибка.", "Ошибка!", kIconWarning, kButtonsOk});
  }
  return false;
}

bool JoinDrop(JoinState& state, const std::vector<std::string>& dropped,
              const BrowseForFolderFn& browse, const std::string& start, MessageBoxes& boxes) {
  state.JoinDir = dropped.empty() ? std::string() : dropped.front();
  try {
    if (state.JoinDir.empty()) return false;
    if (IsFile(state.JoinDir + kSep + std::string(kInfoFileName)) &&
        !ListDivFiles(state.JoinDir).empty()) {
      state.JoinByDrop = true;
      return JoinRequest(state, browse, start, boxes);
    }
    boxes.Show(NoPieces());
    state.JoinByDrop = false;
    state.JoinDir.clear();
  } catch (...) {
    // A failure of the drop itself ends it silently.
  }
  return false;
}

}  // namespace velmo
