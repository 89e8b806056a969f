#include "split.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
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
#include "staging.h"

namespace velmo {

namespace {

constexpr const char* kNotPositive = "Размер куска должен быть больше нуля!";
constexpr const char* kNoFolderName = "Не указано имя каталога для кусков!";
constexpr const char* kEmptySource = "Файл пуст: делить нечего!";
constexpr const char* kTooLarge = "Размер куска должен быть меньше размера файла!";
constexpr const char* kTooMany = "Не может быть более 999 кусков!";
constexpr const char* kOverSource = "Куски нельзя записать поверх делимого файла!";

MessageBoxRequest Refusal(std::string text) {
  return {std::move(text), "Error", kIconError, kButtonsOk};
}

MessageBoxRequest Failure(const std::string& path, const std::string& reason) {
  return Refusal("Не удалось разбить файл.\n" + path + "\n" + reason);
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

// The folder levels of `folder` that do not exist yet, outermost first. A level that exists
// but is no folder is a failure.
std::vector<std::string> MissingLevels(std::string folder) {
  while (folder.size() > 1 && folder.back() == kSep) folder.pop_back();
  std::vector<std::string> missing;
  for (auto p = PathFromText(folder); !p.empty(); p = p.parent_path()) {
    const std::string text = TextFromPath(p);
    const NodeKind kind = KindOf(text);
    if (kind == NodeKind::kNone) {
      missing.insert(missing.begin(), text);
    } else {
      struct stat st {};
      if (::stat(text.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw FileError::FromErrno(text, ENOTDIR);
      break;
    }
    if (p == p.parent_path()) break;
  }
  return missing;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// How many bytes a unit's letter at the start of `s` takes, and its power of 1024.
std::size_t UnitAt(std::string_view s, int& power) {
  static constexpr struct {
    std::string_view text;
    int power;
  } kUnits[] = {{"K", 1}, {"k", 1}, {"M", 2}, {"m", 2}, {"G", 3}, {"g", 3}, {"T", 4}, {"t", 4},
                {"К", 1}, {"к", 1}, {"М", 2}, {"м", 2}, {"Г", 3}, {"г", 3}, {"Т", 4}, {"т", 4}};
  for (const auto& u : kUnits)
    if (s.starts_with(u.text)) {
      power = u.power;
      return u.text.size();
    }
  return 0;
}

std::size_t ByteLetterAt(std::string_view s) {
  for (std::string_view b : {"B", "b", "Б", "б"})
    if (s.starts_with(b)) return b.size();
  return 0;
}

}  // namespace

double PieceSizeValue(std::string_view text) {
  // "100M", "1.5G", "700МБ": a plain decimal number with a unit right after it. Every other
  // text keeps the leading-number reading.
  std::size_t i = 0;
  while (i < text.size() && Blank(text[i])) ++i;
  const std::size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == start) return LeadingNumber(text);
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  }
  const std::size_t number_end = i;
  int power = 0;
  const std::size_t unit = UnitAt(text.substr(i), power);
  if (unit == 0) return LeadingNumber(text);
  i += unit;
  i += ByteLetterAt(text.substr(i));
  while (i < text.size() && Blank(text[i])) ++i;
  if (i != text.size()) return LeadingNumber(text);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data() + start, text.data() + number_end, value);
  if (ec != std::errc() || end != text.data() + number_end) return LeadingNumber(text);
  return value * std::pow(1024.0, power);
}

struct SplitJob::Impl {
  SplitInputs in;
  UniqueFd source;
  FileId source_id;
  std::int64_t length = 0;
  std::int64_t piece_size = 0;
  int count = 0;
  std::string folder;                // ends in the separator
  std::vector<std::string> missing;  // levels of `folder` to create, outermost first
  UniqueFd lock;
  bool ran = false;

  Outcome Run(const ProgressFn& progress);
  void WritePieces(const std::string& stage, const ProgressFn& progress);
};

SplitJob::SplitJob(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SplitJob::SplitJob(SplitJob&&) noexcept = default;
SplitJob& SplitJob::operator=(SplitJob&&) noexcept = default;
SplitJob::~SplitJob() = default;

std::int64_t SplitJob::TotalBytes() const { return impl_->length; }
int SplitJob::PieceCount() const { return impl_->count; }
const std::string& SplitJob::PiecesFolder() const { return impl_->folder; }

std::optional<SplitJob> PlanSplit(const SplitInputs& in, MessageBoxes& boxes) {
  auto job = std::make_unique<SplitJob::Impl>();
  job->in = in;
  try {
    job->source = OpenForReading(in.source_path);
    job->length = FileLength(job->source.get(), in.source_path);
    job->source_id = IdOf(job->source.get(), in.source_path);

    // Sizes that round below 1 would divide by zero; NaN fails this test as well.
    const double v = PieceSizeValue(in.size_text);
    if (!(v > 0.5)) {
      boxes.Show(Refusal(kNotPositive));
      return std::nullopt;
    }

    std::string& folder = job->folder;
    if (!in.folder_path.empty()) {
      folder = in.folder_path;
      if (folder.back() != kSep) folder += kSep;
    } else if (in.into_named_folder) {
      if (in.folder_name.empty()) {
        boxes.Show(Refusal(kNoFolderName));
        return std::nullopt;
      }
      folder = NT_Func::GetDir(in.source_path) + kSep + in.folder_name + kSep;
    } else {
      folder = NT_Func::GetDir(in.source_path) + kSep;
    }

    if (job->length == 0) {
      boxes.Show(Refusal(kEmptySource));
      return std::nullopt;
    }
    // V < L keeps V within 64 bits, so S and the count cannot overflow. A size that rounds to
    // the whole length would give a single piece, which no join takes.
    const double length = static_cast<double>(job->length);
    if (!(v < length) || RoundHalfEven(v) >= length) {
      boxes.Show(Refusal(kTooLarge));
      return std::nullopt;
    }
    job->piece_size = static_cast<std::int64_t>(RoundHalfEven(v));
    const std::int64_t count =
        job->length / job->piece_size + (job->length % job->piece_size > 0 ? 1 : 0);
    if (count > kMaxPieces) {
      boxes.Show(Refusal(kTooMany));
      return std::nullopt;
    }
    job->count = static_cast<int>(count);

    // Every name the set takes in the folder; none may be the source, whatever path reaches it.
    std::vector<std::string> names = {std::string(kInfoFileName), std::string(kRecordFileName)};
    std::string number = "001";
    for (int k = 1; k <= job->count; ++k, IncFn(number)) names.push_back(PieceName(number));
    for (const std::string& name : names)
      if (Reaches(folder + name, job->source_id)) {
        boxes.Show(Refusal(kOverSource));
        return std::nullopt;
      }

    job->missing = MissingLevels(folder);
    if (job->missing.empty()) {
      job->lock = TryLockFolder(folder, true);
      if (job->lock.get() < 0) {
        boxes.Show(Refusal(kFolderBusy));
        return std::nullopt;
      }
      // A folder of a piece's name would be moved aside and lost with the staging folder.
      for (const std::string& name : names)
        if (KindOf(folder + name) == NodeKind::kFolder)
          throw FileError::FromErrno(folder + name, EISDIR);
    }
  } catch (const FileError& e) {
    boxes.Show(Failure(e.path(), e.reason()));
    return std::nullopt;
  } catch (const std::exception& e) {
    boxes.Show(Failure(in.source_path, e.what()));
    return std::nullopt;
  }
  return SplitJob(std::move(job));
}

void SplitJob::Impl::WritePieces(const std::string& stage, const ProgressFn& progress) {
  std::vector<RecordEntry> record(static_cast<std::size_t>(count));
  UniqueFd piece;  // the one piece open for writing
  const auto piece_name = [](std::size_t i) { return PieceName(static_cast<int>(i) + 1); };
  CopyRanges({static_cast<std::size_t>(count),
              [&](std::size_t i) {
                const std::int64_t offset = static_cast<std::int64_t>(i) * piece_size;
                return RangeSource{source.get(), in.source_path, offset,
                                   std::min(piece_size, length - offset)};
              },
              [&](std::size_t i) {
                // Messages name the piece where it will be, not in the staging folder.
                const std::string shown = folder + piece_name(i);
                try {
                  piece = CreateNew(stage + piece_name(i));
                } catch (const FileError& e) {
                  throw FileError(shown, e.reason());
                }
                return RangeTarget{piece.get(), shown};
              },
              [&](std::size_t i, const Hash128& hash) {
                piece.Close(folder + piece_name(i));
                record[i] = {piece_name(i), hash};
              }},
             [&](std::int64_t done) { return !progress || progress(done, length); });
  if (HashingOn()) WriteRecord(stage, record);
  WriteInfoFile(stage, NT_Func::GetFn(in.source_path));
}

Outcome SplitJob::Impl::Run(const ProgressFn& progress) {
  IgnoreFileSizeSignal();
  std::vector<std::string> created;
  std::string stage;
  bool committed = false;  // the set is in place; what is left in the stage is the earlier one
  const auto take_back = [&] {
    std::error_code ec;
    // Earlier files still aside mean a commit that could not be undone: they must not go.
    const bool earlier_aside = !committed && !stage.empty() &&
                               !std::filesystem::is_empty(PathFromText(stage + kEarlierSub), ec) &&
                               !ec;
    if (!stage.empty() && !earlier_aside) std::filesystem::remove_all(PathFromText(stage), ec);
    for (auto it = created.rbegin(); it != created.rend(); ++it)
      std::filesystem::remove(PathFromText(*it), ec);  // only while empty
  };
  try {
    if (ran) throw FileError(folder, "деление уже выполнено");
    ran = true;
    for (const std::string& level : missing) {
      if (::mkdir(level.c_str(), 0777) == 0)
        created.push_back(level);
      else if (errno != EEXIST)
        throw FileError::FromErrno(level, errno);
    }
    if (lock.get() < 0) {
      lock = TryLockFolder(folder, true);
      if (lock.get() < 0) {
        take_back();
        return {OutcomeKind::kFailed, Refusal(kFolderBusy)};
      }
    }
    RemoveStaleWork(folder);
    stage = CreateUniqueFolder(folder + kStagePrefix) + kSep;
    if (::mkdir((stage + kEarlierSub).c_str(), 0777) != 0)
      throw FileError::FromErrno(stage + kEarlierSub, errno);

    WritePieces(stage, progress);
    source.Close(in.source_path);

    ApplyRenames(CommitRenames(folder, stage, count));
    committed = true;
    for (const std::string& path : Leftovers(folder, stage, count))
      if (!Reaches(path, source_id) && ::unlink(path.c_str()) != 0 && errno != ENOENT)
        throw FileError::FromErrno(path, errno);
    std::error_code ec;
    std::filesystem::remove_all(PathFromText(stage), ec);

    Outcome done{OutcomeKind::kDone,
                 {"Работа завершена! Из файла " + in.source_path + " было создано " +
                      std::to_string(count) + " кусков!",
                  "Готово!", kIconInformation, kButtonsOk}};
    done.pieces = count;
    return done;
  } catch (const StopRequested&) {
    take_back();
    return {OutcomeKind::kCancelled, {}};
  } catch (const FileError& e) {
    take_back();
    return {OutcomeKind::kFailed, Failure(e.path(), e.reason())};
  } catch (const std::exception& e) {
    take_back();
    return {OutcomeKind::kFailed, Failure(in.source_path, e.what())};
  }
}

Outcome SplitJob::Run(const ProgressFn& progress) { return impl_->Run(progress); }

bool Split(const SplitInputs& inputs, MessageBoxes& boxes, const ProgressFn& progress) {
  std::optional<SplitJob> job = PlanSplit(inputs, boxes);
  if (!job) return false;
  const Outcome outcome = job->Run(progress);
  ShowOutcome(outcome, boxes);
  return outcome.Done();
}

}  // namespace velmo
