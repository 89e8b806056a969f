#include "split.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "code_page.h"
#include "inc_fn.h"
#include "nt_func.h"
#include "piece_set.h"
#include "recovery.h"
#include "run_guard.h"
#include "stage.h"

namespace velmo {

namespace {

Problem Refusal(ProblemCode code, std::string path = {}) { return {code, std::move(path)}; }

std::string WithoutSep(std::string folder) {
  while (folder.size() > 1 && folder.back() == kSep) folder.pop_back();
  return folder;
}

// Syncs the named files of `folder`, several at once: a journaling file system then
// commits their metadata together (ext4 in its first commit, XFS in fewer log forces than one
// per file). The first failure is thrown once all have ended.
void SyncFiles(const os::Folder& folder, const std::vector<std::string>& names) {
  std::atomic<std::size_t> next{0};
  std::mutex m;
  std::exception_ptr error;
  auto work = [&] {
    for (std::size_t i; (i = next++) < names.size();) {
      try {
        folder.SyncFile(names[i]);
      } catch (...) {
        std::lock_guard lock(m);
        if (!error) error = std::current_exception();
        next = names.size();
      }
    }
  };
  std::vector<std::thread> threads;
  const std::size_t count = std::min<std::size_t>(8, names.size());
  for (std::size_t t = 1; t < count; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  if (error) std::rethrow_exception(error);
}

// The levels of `folder` that do not exist yet, outermost first, and the nearest that does. A
// level that exists but is no folder is a failure.
std::vector<std::string> MissingLevels(const std::string& folder, std::string& existing) {
  std::vector<std::string> missing;
  for (std::string level = WithoutSep(folder);;) {
    const os::Kind kind = os::KindOf(level);
    if (kind == os::Kind::kFolder) {
      existing = level;
      break;
    }
    if (kind != os::Kind::kNone)
      throw FileError(level, ReasonText(ErrorCode::kNotFolder), ErrorCode::kNotFolder);
    missing.insert(missing.begin(), level);
    const std::string parent = NT_Func::GetDir(level);
    if (parent.empty() || parent == level) {
      existing = std::string(1, kSep);
      break;
    }
    level = parent;
  }
  return missing;
}

// Folders a run made, removed again (while empty) unless the run completed.
class CreatedFolders {
 public:
  ~CreatedFolders() {
    if (kept_) return;
    for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) {
      try {
        os::Folder::Open(NT_Func::GetDir(*it) + kSep).RemoveEmptyFolder(NT_Func::GetFn(*it));
      } catch (const FileError&) {
      }
    }
  }
  // Creates each level, each made durable in its parent.
  void Create(const std::vector<std::string>& levels) {
    for (const std::string& level : levels) {
      const os::Folder parent = os::Folder::Open(WithSep(NT_Func::GetDir(level)));
      try {
        parent.CreateFolder(NT_Func::GetFn(level));
      } catch (const FileError& e) {
        // Made meanwhile by someone else: used as it is, and not ours to remove.
        if (e.code() == ErrorCode::kExists && os::KindOf(level) == os::Kind::kFolder) continue;
        throw;
      }
      paths_.push_back(level);
      parent.Sync();
    }
  }
  void Keep() { kept_ = true; }

 private:
  std::vector<std::string> paths_;
  bool kept_ = false;
};

std::int64_t RoundUp(std::int64_t bytes, std::int64_t block) {
  return block <= 0 ? bytes : (bytes + block - 1) / block * block;
}

}  // namespace

std::string DefaultFolderName(const std::string& source) {
  try {
    const std::string name = NT_Func::GetFn(NT_Func::CutExt(source));
    return name + kFolderSuffix;
  } catch (const std::invalid_argument&) {
    return {};
  }
}

std::optional<Problem> PiecesFolderFor(const std::string& source, const std::string& name,
                                       bool beside, std::string& folder) {
  if (beside) {
    folder = NT_Func::GetDir(source) + kSep;
    return std::nullopt;
  }
  if (name.empty()) return Refusal(ProblemCode::kNoFolderName);
  folder = NT_Func::GetDir(source) + kSep + name + kSep;
  return std::nullopt;
}

struct SplitJob::Impl {
  SplitRequest request;
  os::File source;
  os::FileState source_state;
  std::string source_name;
  int count = 0;
  std::string folder_text;           // ends in the separator
  std::vector<std::string> missing;  // levels to create, outermost first
  os::Folder folder;                 // open once it exists
  os::FolderLock lock;
  std::vector<std::string> earlier;  // what of the earlier set the new one leaves over
  std::vector<Question> questions;
  std::vector<Note> notes;
  CopyOptions copy;
  RecoveryFiles recovery;  // none without recovery pieces
  bool confirmed = false;
  bool ran = false;

  // The set's files in their commit order: the pieces, the record, the recovery files, the info
  // file last.
  std::vector<std::string> NewNames(bool with_recovery = true) const {
    std::vector<std::string> names;
    std::string number = "001";
    for (int k = 1; k <= count; ++k, IncFn(number)) names.push_back(PieceName(number));
    if (copy.hashing) names.emplace_back(kRecordFileName);
    if (with_recovery) names.insert(names.end(), recovery.names.begin(), recovery.names.end());
    names.emplace_back(kInfoFileName);
    return names;
  }
  // What the recovery files cover, with lengths: every piece, the info file and the record.
  // The files the recovery files cover, for pieces of `size` (the request's when 0).
  std::vector<std::pair<std::string, std::int64_t>> RecoveryInputs(std::int64_t size = 0) const {
    std::vector<std::pair<std::string, std::int64_t>> inputs;
    if (size == 0) size = request.piece_size;
    const std::int64_t length = source_state.size;
    const std::int64_t pieces = length / size + (length % size > 0 ? 1 : 0);
    for (std::int64_t k = 1; k <= pieces; ++k)
      inputs.emplace_back(PieceName(k), std::min(size, length - (k - 1) * size));
    const auto info = static_cast<std::int64_t>(InfoFileText(source_name).size());
    inputs.emplace_back(std::string(kInfoFileName), info);
    if (copy.hashing) {
      // One line per piece and for the info file: 32 digits, two blanks, the name, a newline.
      std::int64_t record = 0;
      for (const auto& [name, length_of] : inputs)
        record += 35 + static_cast<std::int64_t>(name.size());
      inputs.emplace_back(std::string(kRecordFileName), record);
    }
    return inputs;
  }
  // The largest file the split writes with pieces of `size`: a piece, or a recovery file.
  std::int64_t LargestFileFor(std::int64_t size) const {
    if (request.recovery_pieces == 0) return size;
    return std::max(size,
                    PlanRecoveryFiles(RecoveryInputs(size), request.recovery_pieces, size).largest);
  }
  void PlanInFolder();
  std::vector<std::string> EarlierLeftovers() const;
  std::int64_t BytesNeeded(std::int64_t block) const;
  Outcome Run(const ProgressFn& progress);
  void WriteSet(const os::Folder& stage, const ProgressFn& progress);
};

SplitJob::SplitJob(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SplitJob::SplitJob(SplitJob&&) noexcept = default;
SplitJob& SplitJob::operator=(SplitJob&&) noexcept = default;
SplitJob::~SplitJob() = default;

std::int64_t SplitJob::TotalBytes() const {
  return impl_->source_state.size + impl_->recovery.input_bytes;
}
int SplitJob::PieceCount() const { return impl_->count; }
const std::string& SplitJob::PiecesFolder() const { return impl_->folder_text; }
const std::vector<Question>& SplitJob::Questions() const { return impl_->questions; }
void SplitJob::ConfirmAll() { impl_->confirmed = true; }
Outcome SplitJob::Run(const ProgressFn& progress) { return impl_->Run(progress); }

std::vector<std::string> SplitJob::Impl::EarlierLeftovers() const {
  // Only what is known to be the earlier set's: the pieces its record lists, or with an info
  // file and no record the run of piece names above the new count up to the first gap; its
  // recovery files. Never the source, whatever name reaches it.
  std::vector<std::string> names;
  if (folder.KindOf(kInfoFileName) == os::Kind::kNone) return names;
  std::optional<std::vector<RecordEntry>> record;
  try {
    record = ReadRecord(folder);
  } catch (const ProblemError&) {
    // A damaged record says nothing reliable; the info file's rule below still holds.
  }
  if (record) {
    for (const RecordEntry& e : *record)
      if (PieceNumber(e.name) > count) names.push_back(e.name);
  } else {
    for (int k = count + 1; k <= kMaxPieces; ++k) {
      if (folder.KindOf(PieceName(k)) != os::Kind::kFile) break;
      names.push_back(PieceName(k));
    }
  }
  for (const os::Folder::Entry& e : folder.List())
    if (e.kind == os::Kind::kFile && IsRecoveryFileName(e.name)) names.push_back(e.name);
  std::erase_if(names, [&](const std::string& name) {
    const std::optional<os::FileState> state = folder.StateOf(name);
    return folder.KindOf(name) != os::Kind::kFile || (state && state->id == source_state.id);
  });
  return names;
}

std::int64_t SplitJob::Impl::BytesNeeded(std::int64_t block) const {
  const std::int64_t size = request.piece_size, length = source_state.size;
  std::int64_t need = (length / size) * RoundUp(size, block) + RoundUp(length % size, block);
  // The info file, the record, the journal, the staging folder and its earlier/.
  need += 2 * RoundUp(static_cast<std::int64_t>(source_name.size()) + 2, block);
  need += RoundUp(static_cast<std::int64_t>(count + 1) * 64, block) + 4 * block;
  need += recovery.bytes + static_cast<std::int64_t>(recovery.names.size()) * block;
  return need;
}

void SplitJob::Impl::PlanInFolder() {
  lock = folder.TryLock(true);
  if (!lock.Held()) throw ProblemError(Refusal(ProblemCode::kFolderBusy, folder_text));
  // A commit a crash cut off is finished before anything here is looked at.
  if (RecoverFolder(folder).completed > 0) notes.push_back({Note::Kind::kCommitCompleted});

  const std::vector<std::string> names = NewNames();
  for (const std::string& name : names) {
    const std::optional<os::FileState> state = folder.StateOf(name);
    if (state && state->id == source_state.id)
      throw ProblemError(Refusal(ProblemCode::kOverSource, request.source));
  }
  // A folder of a piece's name would be moved aside and lost with the staging folder.
  for (const std::string& name : names)
    if (folder.KindOf(name) == os::Kind::kFolder)
      throw FileError(folder.Shown(name), ReasonText(ErrorCode::kIsFolder), ErrorCode::kIsFolder);

  // The folder holds another file's set: replacing it may lose the only copy of that file.
  if (const std::optional<InfoFile> info = ReadInfoFile(folder)) {
    const std::string other = NameFromInfoFile(info->line);
    if (!other.empty() && other != source_name) {
      Question q;
      q.kind = Question::Kind::kReplaceOtherSet;
      q.path = folder_text;
      q.other_name = other;
      questions.push_back(std::move(q));
    }
  }
  earlier = EarlierLeftovers();
}

Planned<SplitJob> PlanSplit(const SplitRequest& request) {
  auto job = std::make_unique<SplitJob::Impl>();
  job->request = request;
  job->copy = request.copy;
  Outcome refused = RunGuarded(Action::kSplit, [&] {
    if (!os::IsAbsolute(request.source))
      throw ProblemError(Refusal(ProblemCode::kNotAbsolute, request.source));
    if (!os::IsAbsolute(request.pieces_folder))
      throw ProblemError(Refusal(ProblemCode::kNotAbsolute, request.pieces_folder));
    job->source = os::OpenForReading(request.source);
    job->source_state = job->source.State();
    const std::int64_t length = job->source_state.size;
    const std::int64_t size = request.piece_size;
    if (size < 1) throw ProblemError(Refusal(ProblemCode::kSizeNotPositive));
    job->folder_text = WithSep(request.pieces_folder);
    if (length == 0) throw ProblemError(Refusal(ProblemCode::kEmptySource));
    // A size of the whole length would give a single piece, which no join takes.
    if (size >= length) throw ProblemError(Refusal(ProblemCode::kSizeNotBelowLength));
    const std::int64_t count = length / size + (length % size > 0 ? 1 : 0);
    if (count > kMaxPieces) {
      Problem p = Refusal(ProblemCode::kTooManyPieces);
      p.need = length / kMaxPieces + (length % kMaxPieces > 0 ? 1 : 0);
      throw ProblemError(p);
    }
    job->count = static_cast<int>(count);
    job->source_name = NT_Func::GetFn(request.source);
    if (job->source_name.find_first_of("\r\n") != std::string::npos)
      throw ProblemError(Refusal(ProblemCode::kNameNotOneLine, request.source));
    if (request.recovery_percent > 0)
      job->request.recovery_pieces =
          static_cast<int>((count * request.recovery_percent + 99) / 100);
    if (job->request.recovery_pieces > 0)
      job->recovery = PlanRecoveryFiles(job->RecoveryInputs(), job->request.recovery_pieces, size);

    std::string existing;
    job->missing = MissingLevels(job->folder_text, existing);
    os::Folder space_folder = os::Folder::Open(WithSep(existing));
    if (job->missing.empty()) {
      job->folder = std::move(space_folder);
      job->PlanInFolder();
    }
    const os::Folder& on = job->folder.IsOpen() ? job->folder : space_folder;
    // Where the file system clones and the pieces fall on its blocks, the system's copy shares
    // extents instead of copying them.
    const std::int64_t block = on.BlockBytes();
    const bool clones = on.Clones() && block > 0 && size % block == 0;
    if (clones && request.copy.method == CopyMethod::kRing) {
      job->copy.method = CopyMethod::kKernel;
      job->copy.shares_extents = true;
    }
    // FAT holds no file of 4 GiB or more: the split would write until the system refused.
    // The largest size that fits is found from the files it gives, recovery files included.
    if (const std::int64_t limit = on.LargestFile(); limit > 0) {
      const std::int64_t largest = job->LargestFileFor(size);
      if (largest > limit) {
        Problem p{ProblemCode::kTooLargeForFileSystem, job->folder_text};
        p.need = largest;
        std::int64_t fits = std::min(size, limit);
        for (int tries = 0; tries < 8 && fits > 0; ++tries) {
          const std::int64_t over = job->LargestFileFor(fits) - limit;
          if (over <= 0) break;
          fits -= over;
        }
        p.have = std::max<std::int64_t>(fits, 0);
        throw ProblemError(p);
      }
    }
    // Checked before the long work: a shortfall found after a gigabyte helps nobody. What the
    // new set replaces is freed only after its commit, so it does not count.
    const std::int64_t need =
        clones ? job->BytesNeeded(block) - (length / block) * block : job->BytesNeeded(block);
    const std::int64_t have = on.FreeBytes();
    if (need > have) {
      Problem p{ProblemCode::kNoSpace, job->folder_text};
      p.need = need;
      p.have = have;
      throw ProblemError(p);
    }
    return Outcome{Action::kSplit, OutcomeKind::kDone};
  });
  if (!refused.Done()) return *refused.MainProblem();
  return SplitJob(std::move(job));
}

void SplitJob::Impl::WriteSet(const os::Folder& stage, const ProgressFn& progress) {
  const std::int64_t length = source_state.size;
  const std::int64_t size = request.piece_size;
  // The recovery pass reads the set once more: it counts in the progress as well.
  const std::int64_t total = length + recovery.input_bytes;
  std::vector<RecordEntry> record(static_cast<std::size_t>(count));
  const std::vector<std::string> names = NewNames();
  CopyRanges({static_cast<std::size_t>(count),
              [&](std::size_t i) {
                const std::int64_t offset = static_cast<std::int64_t>(i) * size;
                return RangeSource{&source, offset, std::min(size, length - offset)};
              },
              [&](std::size_t i) {
                // Synced with the set's other files once all are written (below).
                return RangeTarget{std::make_shared<os::File>(stage.CreateNew(names[i])), 0, false};
              },
              [&](std::size_t i, const Hash128& hash) {
                record[i] = {names[i], hash};
              }},
             copy, [&](std::int64_t written, std::int64_t durable) {
               // Half for the writes, half for their reaching the device: 100% is durable.
               return !progress || progress((written + durable) / 2, total);
             });
  const std::string info = InfoFileText(source_name);
  if (copy.hashing) {
    // The record lists the info file too: a record left from another set shows as such.
    record.push_back({std::string(kInfoFileName), HashOf(info)});
    WriteSmallFile(stage, kRecordFileName, RecordText(record), false);
  }
  WriteSmallFile(stage, kInfoFileName, info, false);
  // Every file synced together once all are written, where a sync per piece as it ends would
  // wait for a commit per piece. Their data is on the device already, waited for as it was
  // written.
  // The recovery files are made durable as they are written, below.
  if (copy.durable) SyncFiles(stage, NewNames(false));
  if (!recovery.names.empty())
    WriteRecoveryFiles(stage, RecoveryInputs(), request.recovery_pieces, size,
                       [&](std::int64_t done, std::int64_t all) {
                         const std::int64_t part =
                             all > 0 ? static_cast<std::int64_t>(
                                           static_cast<double>(done) / static_cast<double>(all) *
                                           static_cast<double>(recovery.input_bytes))
                                     : 0;
                         return !progress || progress(length + part, total);
                       });
}

Outcome SplitJob::Impl::Run(const ProgressFn& progress) {
  os::IgnoreFileSizeSignal();
  return RunGuarded(Action::kSplit, [&] {
    if (ran) throw std::logic_error("a split job runs once");
    ran = true;
    if (!questions.empty() && !confirmed)
      throw std::logic_error("a split job ran without its questions confirmed");
    CreatedFolders created;
    created.Create(missing);
    if (!folder.IsOpen()) {
      folder = os::Folder::Open(folder_text);
      lock = folder.TryLock(true);
      if (!lock.Held()) throw ProblemError(Refusal(ProblemCode::kFolderBusy, folder_text));
    }
    {
      SplitStage stage = SplitStage::Create(folder);
      WriteSet(stage.Files(), progress);
      // A source written to meanwhile gives a set of neither version.
      if (!(source.State() == source_state))
        throw ProblemError(Refusal(ProblemCode::kSourceChanged, request.source));
      source.Close();
      stage.Commit(NewNames(), earlier);
    }
    created.Keep();
    Outcome done{Action::kSplit, OutcomeKind::kDone};
    done.pieces = count;
    done.path = request.source;
    done.bytes = source_state.size;
    done.notes = notes;
    if (progress)
      progress(source_state.size + recovery.input_bytes, source_state.size + recovery.input_bytes);
    return done;
  });
}

}  // namespace velmo
