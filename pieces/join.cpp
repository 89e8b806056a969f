#include "join.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <set>

#include "byte_copy.h"
#include "code_page.h"
#include "fd.h"
#include "file_error.h"
#include "piece_set.h"
#include "staging.h"

namespace velmo {

namespace {

// The record's name as the messages give it.
const std::string kRecordName(kRecordFileName);
constexpr const char* kDamagedPiece =
    "кусок повреждён: его контрольная сумма не совпадает с записанной в fileinfo.xxh128";

MessageBoxRequest NoPieces() {
  return {"В этой директории нет поделённых файлов!", "Error", kIconError, kButtonsOk};
}

MessageBoxRequest Unknown() {
  return {"Возникла неизвестная ошибка.", "Ошибка!", kIconWarning, kButtonsOk};
}

MessageBoxRequest Failure(const std::string& path, const std::string& reason) {
  return {"Не удалось склеить файл.\n" + path + "\n" + reason, "Ошибка!", kIconWarning, kButtonsOk};
}

MessageBoxRequest Busy() { return {kFolderBusy, "Error", kIconError, kButtonsOk}; }

MessageBoxRequest Question(std::string text) {
  return {std::move(text), " Velmo", kIconWarning, kButtonsYesNo};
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

std::string WithSep(std::string folder) {
  if (folder.empty() || folder.back() != kSep) folder += kSep;
  return folder;
}

// What a pieces folder holds, once read and checked.
struct SetOnDisk {
  enum class State { kOk, kNoPieces, kFailed } state = State::kOk;
  SetProblem failure;  // kFailed: what to show
  std::string name;    // the recorded name
  std::vector<PieceFile> pieces;
  std::optional<std::map<std::string, Hash128>> record;
  // Without a record: what breaks the structure, which the user may still accept.
  std::optional<SetProblem> doubt;
};

// Reads the info file, the pieces and the record, in the order the join has always taken:
// the info file first, then the count of pieces, then the name.
SetOnDisk ExamineSet(const std::string& folder, const std::vector<std::string>& names) {
  SetOnDisk set;
  const auto fail = [&set](std::string path, std::string reason) {
    set.state = SetOnDisk::State::kFailed;
    set.failure = {std::move(path), std::move(reason)};
    return set;
  };
  try {
    set.name = ReadInfoFile(folder);
    if (set.name.empty()) return fail(folder + std::string(kInfoFileName), "файл пуст");
    if (names.size() < 2) {
      set.state = SetOnDisk::State::kNoPieces;
      return set;
    }
    if (!IsBareFileName(set.name)) return fail(folder + set.name, "недопустимое имя файла");
    for (const std::string& name : names) {
      const std::string path = folder + name;
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) throw FileError::FromErrno(path, errno);
      if (!S_ISREG(st.st_mode)) return fail(path, "не обычный файл");
      // Never a piece of any set: refused whether or not the set has a record.
      if (st.st_size == 0) return fail(path, "пустой кусок");
      set.pieces.push_back({name, st.st_size});
    }
    std::optional<std::vector<RecordEntry>> record;
    if (HashingOn()) record = ReadRecord(folder);
    const std::optional<SetProblem> structure = CheckStructure(folder, set.pieces);
    if (!record) {
      set.doubt = structure;
      return set;
    }
    std::map<std::string, Hash128> listed;
    for (const RecordEntry& e : *record)
      if (!listed.emplace(e.name, e.hash).second)
        return fail(folder + kRecordName, "кусок " + e.name + " записан дважды");
    const std::set<std::string> present(names.begin(), names.end());
    for (const RecordEntry& e : *record)
      if (!present.count(e.name))
        return fail(folder + e.name, std::string("кусок не найден, а он записан в ") + kRecordName);
    for (const std::string& name : names)
      if (!listed.count(name))
        return fail(folder + name,
                    std::string("файл не из этого набора: его нет в ") + kRecordName);
    if (structure) return fail(structure->path, structure->reason);
    set.record = std::move(listed);
  } catch (const FileError& e) {
    return fail(e.path(), e.reason());
  }
  return set;
}

std::int64_t TotalOf(const std::vector<PieceFile>& pieces) {
  std::int64_t total = 0;
  for (const PieceFile& p : pieces) total += p.size;
  return total;
}

}  // namespace

struct JoinJob::Impl {
  std::string folder;  // ends in the separator
  std::string target;
  SetOnDisk set;
  bool replacing = false;
  UniqueFd lock;
  std::int64_t total = 0;
  bool ran = false;

  Outcome Run(const ProgressFn& progress);
};

// Builds jobs; the one place that sees JoinJob's private constructor.
struct JoinPlanner {
  // The checks and questions of a folder whose "*.div" files are `names`.
  static std::optional<JoinJob> Plan(const std::string& folder,
                                     const std::vector<std::string>& names, MessageBoxes& boxes) {
    auto job = std::make_unique<JoinJob::Impl>();
    job->folder = folder;
    try {
      job->lock = TryLockFolder(folder, true);
    } catch (const FileError& e) {
      boxes.Show(Failure(e.path(), e.reason()));
      return std::nullopt;
    }
    if (job->lock.get() < 0) {
      boxes.Show(Busy());
      return std::nullopt;
    }
    job->set = ExamineSet(folder, names);
    switch (job->set.state) {
      case SetOnDisk::State::kNoPieces:
        boxes.Show(NoPieces());
        return std::nullopt;
      case SetOnDisk::State::kFailed:
        boxes.Show(Failure(job->set.failure.path, job->set.failure.reason));
        return std::nullopt;
      case SetOnDisk::State::kOk:
        break;
    }
    if (const auto& doubt = job->set.doubt) {
      const int answer = boxes.Show(
          Question(std::string("В каталоге нет файла проверки ") + kRecordName +
                   ", а набор кусков не проходит проверку:\n" + doubt->path + "\n" + doubt->reason +
                   "\nСклеенный файл может оказаться повреждённым. Всё равно склеить?"));
      if (answer != kAnswerYes) return std::nullopt;
    }
    job->target = folder + job->set.name;
    const NodeKind target = KindOf(job->target);
    if (target == NodeKind::kFolder) {
      boxes.Show(Failure(job->target, ReasonText(EISDIR)));
      return std::nullopt;
    }
    if (target != NodeKind::kNone) {
      const int answer = boxes.Show(
          Question("Файл " + job->target + " уже существует. Заменить его склеенным файлом?"));
      if (answer != kAnswerYes) return std::nullopt;
      job->replacing = true;
    }
    job->total = TotalOf(job->set.pieces);
    return JoinJob(std::move(job));
  }
};

JoinJob::JoinJob(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
JoinJob::JoinJob(JoinJob&&) noexcept = default;
JoinJob& JoinJob::operator=(JoinJob&&) noexcept = default;
JoinJob::~JoinJob() = default;

std::int64_t JoinJob::TotalBytes() const { return impl_->total; }
const std::string& JoinJob::TargetPath() const { return impl_->target; }
Outcome JoinJob::Run(const ProgressFn& progress) { return impl_->Run(progress); }

Outcome JoinJob::Impl::Run(const ProgressFn& progress) {
  IgnoreFileSizeSignal();
  std::string temp_path;
  UniqueFd out;
  const auto take_back = [&] {
    out = UniqueFd();
    if (!temp_path.empty()) ::unlink(temp_path.c_str());
  };
  try {
    if (ran) throw FileError(target, "склеивание уже выполнено");
    ran = true;
    RemoveStaleWork(folder);
    // A dot name ending in ".part" stays out of "*.div" and out of the way.
    out = CreateUnique(folder + kPartPrefix, kPartSuffix, temp_path);
    CopyRanges({set.pieces.size(),
                [&](std::size_t i) {
                  const PieceFile& piece = set.pieces[i];
                  const std::string path = folder + piece.name;
                  auto in = std::make_shared<UniqueFd>(OpenForReading(path));
                  if (FileLength(in->get(), path) != piece.size)
                    throw FileError(path, "кусок изменился во время склеивания");
                  return RangeSource{in->get(), path, 0, piece.size, in};
                },
                // Messages name the file being made, not the temporary one.
                [&](std::size_t) {
                  return RangeTarget{out.get(), target};
                },
                [&](std::size_t i, const Hash128& hash) {
                  const PieceFile& piece = set.pieces[i];
                  if (set.record && set.record->at(piece.name) != hash)
                    throw FileError(folder + piece.name, kDamagedPiece);
                }},
               [&](std::int64_t done) { return !progress || progress(done, total); });
    // Replacing a file: a crash must never leave an empty one in its place.
    if (replacing) SyncFile(out.get(), target);
    out.Close(target);
    RenameReplacing(temp_path, target);
    Outcome outcome{OutcomeKind::kDone,
                    {"Работа завершена! Файл склеен и сохранён под именем " + target + ".",
                     "Work Complete!", kIconInformation, kButtonsOk}};
    outcome.pieces = static_cast<int>(set.pieces.size());
    outcome.path = target;
    return outcome;
  } catch (const StopRequested&) {
    take_back();
    return {OutcomeKind::kCancelled, {}};
  } catch (const FileError& e) {
    take_back();
    return {OutcomeKind::kFailed, Failure(e.path(), e.reason())};
  } catch (...) {
    take_back();
    return {OutcomeKind::kFailed, Unknown()};
  }
}

std::optional<JoinJob> PlanJoinRequest(JoinState& state, const BrowseForFolderFn& browse,
                                       const std::string& start, MessageBoxes& boxes) {
  try {
    if (!state.JoinByDrop) {
      state.JoinDir = browse(start, kJoinPrompt);
      if (state.JoinDir.empty()) return std::nullopt;
    }
    const std::vector<std::string> names = ListDivFiles(state.JoinDir);
    if (!state.JoinByDrop && names.empty()) {
      boxes.Show(NoPieces());
      return std::nullopt;
    }
    // Added once: a repeated request after a failed drop must not grow the path.
    state.JoinDir = WithSep(state.JoinDir);
    return JoinPlanner::Plan(state.JoinDir, names, boxes);
  } catch (...) {
    boxes.Show(Unknown());
  }
  return std::nullopt;
}

std::optional<JoinJob> PlanJoinDrop(JoinState& state, const std::vector<std::string>& dropped,
                                    const BrowseForFolderFn& browse, const std::string& start,
                                    MessageBoxes& boxes) {
  state.JoinDir = dropped.empty() ? std::string() : dropped.front();
  try {
    if (state.JoinDir.empty()) return std::nullopt;
    if (IsFile(state.JoinDir + kSep + std::string(kInfoFileName)) &&
        !ListDivFiles(state.JoinDir).empty()) {
      state.JoinByDrop = true;
      return PlanJoinRequest(state, browse, start, boxes);
    }
    boxes.Show(NoPieces());
    state.JoinByDrop = false;
    state.JoinDir.clear();
  } catch (...) {
    // A failure of the drop itself ends it silently.
  }
  return std::nullopt;
}

std::optional<JoinJob> PlanJoinFolder(const std::string& folder, MessageBoxes& boxes) {
  JoinState state{folder, false};
  return PlanJoinRequest(
      state, [&folder](const std::string&, const std::string&) { return folder; }, "", boxes);
}

void FinishJoin(JoinState& state, const Outcome& outcome) {
  if (outcome.Done()) state.JoinByDrop = false;
}

namespace {

bool RunPlanned(std::optional<JoinJob> job, JoinState& state, MessageBoxes& boxes) {
  if (!job) return false;
  const Outcome outcome = job->Run();
  job.reset();  // the folder's lock goes before the box is shown
  FinishJoin(state, outcome);
  ShowOutcome(outcome, boxes);
  return outcome.Done();
}

}  // namespace

bool JoinRequest(JoinState& state, const BrowseForFolderFn& browse, const std::string& start,
                 MessageBoxes& boxes) {
  return RunPlanned(PlanJoinRequest(state, browse, start, boxes), state, boxes);
}

bool JoinDrop(JoinState& state, const std::vector<std::string>& dropped,
              const BrowseForFolderFn& browse, const std::string& start, MessageBoxes& boxes) {
  return RunPlanned(PlanJoinDrop(state, dropped, browse, start, boxes), state, boxes);
}

Outcome VerifySet(const std::string& folder_text, const ProgressFn& progress) {
  const std::string folder = WithSep(folder_text);
  const auto failed = [](const std::string& text) {
    return Outcome{
        OutcomeKind::kFailed,
        {"Набор кусков не прошёл проверку.\n" + text, "Ошибка!", kIconWarning, kButtonsOk}};
  };
  try {
    // Shared: checks may run side by side, but never beside a split or join of the folder.
    const UniqueFd lock = TryLockFolder(folder, false);
    if (lock.get() < 0) return {OutcomeKind::kFailed, Busy()};
    const std::vector<std::string> names = ListDivFiles(folder);
    if (names.empty()) return {OutcomeKind::kFailed, NoPieces()};
    const SetOnDisk set = ExamineSet(folder, names);
    if (set.state == SetOnDisk::State::kNoPieces) return {OutcomeKind::kFailed, NoPieces()};
    if (set.state == SetOnDisk::State::kFailed)
      return failed(set.failure.path + "\n" + set.failure.reason);
    const int count = static_cast<int>(set.pieces.size());
    if (!set.record) {
      if (set.doubt) return failed(set.doubt->path + "\n" + set.doubt->reason);
      Outcome ok{OutcomeKind::kDone,
                 {std::string("Файла проверки ") + kRecordName +
                      " нет; по строению набор цел, кусков: " + std::to_string(count) + ".",
                  "Готово!", kIconInformation, kButtonsOk}};
      ok.pieces = count;
      return ok;
    }
    const std::int64_t total = TotalOf(set.pieces);
    std::int64_t done = 0;
    std::string damaged;
    for (const PieceFile& piece : set.pieces) {
      const std::string path = folder + piece.name;
      UniqueFd in = OpenForReading(path);
      const Hash128 hash = HashRange(in.get(), path, 0, piece.size, [&](std::int64_t d) {
        return !progress || progress(done + d, total);
      });
      in.Close(path);
      if (set.record->at(piece.name) != hash)
        damaged += (damaged.empty() ? "" : "\n") + path + "\n" + kDamagedPiece;
      done += piece.size;
    }
    if (!damaged.empty()) return failed(damaged);
    Outcome ok{OutcomeKind::kDone,
               {"Проверка пройдена: все куски целы, кусков: " + std::to_string(count) + ".",
                "Готово!", kIconInformation, kButtonsOk}};
    ok.pieces = count;
    return ok;
  } catch (const StopRequested&) {
    return {OutcomeKind::kCancelled, {}};
  } catch (const FileError& e) {
    return failed(e.path() + "\n" + e.reason());
  } catch (...) {
    return {OutcomeKind::kFailed, Unknown()};
  }
}

}  // namespace velmo
