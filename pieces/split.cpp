#include "split.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "byte_copy.h"
#include "code_page.h"
#include "fd.h"
#include "file_error.h"
#include "inc_fn.h"
#include "leading_number.h"
#include "nt_func.h"
#include "piece_set.h"

namespace velmo {

namespace {

constexpr int kMaxPieces = 999;

MessageBoxRequest Refusal(std::string text) {
  return {std::move(text), "Error", kIconError, kButtonsOk};
}

// Which file an open descriptor or a path reaches, whatever the path's text.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
};

FileId IdOf(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw FileError::FromErrno(path, errno);
  return {st.st_dev, st.st_ino};
}

bool Reaches(const std::string& path, const FileId& id) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && st.st_dev == id.dev && st.st_ino == id.ino;
}

// Everything one split has put on disk, so that a failed split can take it back.
struct Written {
  std::vector<std::string> files;
  std::vector<std::filesystem::path> folders;  // in the order created

  void Remove() {
    for (const auto& f : files) ::unlink(f.c_str());
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
      std::error_code ec;
      std::filesystem::remove(*it, ec);  // only succeeds while empty
    }
  }
};

// Creates `folder` and every missing level above it.
void CreateFolders(std::string folder, Written& written) {
  while (folder.size() > 1 && folder.back() == kSep) folder.pop_back();
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (auto p = PathFromText(folder); !p.empty() && !std::filesystem::exists(p, ec);
       p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (std::filesystem::create_directory(*it, ec)) written.folders.push_back(*it);
    if (ec) throw FileError(TextFromPath(*it), ec.message());
  }
  if (!std::filesystem::is_directory(PathFromText(folder), ec))
    throw FileError::FromErrno(folder, ENOTDIR);
}

// Three-digit piece names above `last`: leftovers of an earlier, larger split that a join would
// otherwise append. The source itself may carry such a name and stays.
void RemoveStalePieces(const std::string& folder, int last, const FileId& source) {
  for (const std::string& name : ListDivFiles(folder)) {
    if (name.size() != 7) continue;
    int value = 0;
    bool digits = true;
    for (int i = 0; i < 3; ++i) {
      const char c = name[i];
      if (c < '0' || c > '9') digits = false;
      value = value * 10 + (c - '0');
    }
    if (!digits || value <= last) continue;
    const std::string path = folder + name;
    if (Reaches(path, source)) continue;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw FileError::FromErrno(path, errno);
  }
}

}  // namespace

bool Split(const SplitInputs& in, MessageBoxes& boxes) {
  Written written;
  try {
    std::string number = "001";

    UniqueFd source = OpenForReading(in.source_path);
    const std::int64_t length = FileLength(source.get(), in.source_path);
    const FileId source_id = IdOf(source.get(), in.source_path);

    // Sizes that round below 1 would divide by zero; NaN fails this test as well.
    const double v = LeadingNumber(in.size_text);
    if (!(v > 0.5)) {
      boxes.Show(Refusal("Размер куска должен быть больше нуля!"));
      return false;
    }

    const std::string base = NT_Func::GetDir(in.source_path);
    std::string folder;
    if (in.into_named_folder) {
      if (in.folder_name.empty()) {
        boxes.Show(Refusal("Не указано имя каталога для кусков!"));
        return false;
      }
      folder = base + kSep + in.folder_name + kSep;
    } else {
      folder = base + kSep;
    }

    // V < L keeps V within 64 bits, so S and the count computed from it cannot overflow.
    const bool size_fits = v < static_cast<double>(length);
    std::int64_t piece_size = 0, full_pieces = 0, remainder = 0, count = 0;
    if (size_fits) {
      piece_size = static_cast<std::int64_t>(RoundHalfEven(v));
      full_pieces = length / piece_size;
      remainder = length % piece_size;
      count = full_pieces + (remainder > 0 ? 1 : 0);
    }

    // The source must survive its own split, whatever path reaches it.
    bool overwrites_source = Reaches(folder + std::string(kInfoFileName), source_id);
    if (size_fits && count <= kMaxPieces) {
      std::string n = number;
      for (std::int64_t k = 1; k <= count && !overwrites_source; ++k, IncFn(n))
        overwrites_source = Reaches(folder + PieceName(n), source_id);
    }
    if (overwrites_source) {
      boxes.Show(Refusal("Куски нельзя записать поверх делимого файла!"));
      return false;
    }

    if (in.into_named_folder) CreateFolders(folder, written);

    written.files.push_back(folder + std::string(kInfoFileName));
    WriteInfoFile(folder, NT_Func::GetFn(in.source_path));

    if (!size_fits) {
      boxes.Show(Refusal("Размер куска должен быть меньше размера файла!"));
      return false;
    }
    if (count > kMaxPieces) {
      boxes.Show(Refusal("Не может быть более 999 кусков!"));
      return false;
    }

    std::int64_t offset = 0;
    for (std::int64_t k = 1; k <= count; ++k) {
      if (k > 1) IncFn(number);
      const std::string piece_path = folder + PieceName(number);
      const std::int64_t size = k <= full_pieces ? piece_size : remainder;
      written.files.push_back(piece_path);
      UniqueFd piece = CreateReplacing(piece_path);
      CopyRange(source.get(), in.source_path, offset, piece.get(), piece_path, size);
      piece.Close(piece_path);
      offset += size;
    }
    source.Close(in.source_path);

    RemoveStalePieces(folder, static_cast<int>(count), source_id);

    boxes.Show({"Работа завершена! Из файла " + in.source_path + " было создано " +
                    std::to_string(static_cast<long long>(LeadingNumber(number))) + " кусков!",
                "Готово!", kIconInformation, kButtonsOk});
    return true;
  } catch (const FileError& e) {
    written.Remove();
    boxes.Show(Refusal("Не удалось разбить файл.\n" + e.path() + "\n" + e.reason()));
  } catch (const std::exception& e) {
    written.Remove();
    boxes.Show(Refusal("Не удалось разбить файл.\n" + in.source_path + "\n" + e.what()));
  }
  return false;
}

}  // namespace velmo
