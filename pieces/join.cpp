#include "join.h"

#include <algorithm>
#include <map>
#include <optional>

#include "code_page.h"
#include "piece_set.h"
#include "recovery.h"
#include "run_guard.h"
#include "stage.h"

namespace velmo {

namespace {

[[noreturn]] void Refuse(ProblemCode code, std::string path = {}, std::string reason = {}) {
  throw ProblemError({code, std::move(path), std::move(reason)});
}

const std::string& NameOf(const std::string& name) { return name; }
const std::string& NameOf(const std::pair<const std::string, Hash128>& entry) {
  return entry.first;
}

// What a pieces folder holds, once read and checked.
struct SetOnDisk {
  std::string name;  // the recorded name
  std::vector<PieceFile> pieces;
  std::optional<std::map<std::string, Hash128>> record;  // the pieces' hashes, when usable
  bool stale_record = false;                             // a record is there, but another set's
  std::optional<Problem> doubt;  // without a usable record: what breaks the set's shape
  std::int64_t total = 0;
};

// Reads the info file, the pieces and the record in the order the join has always taken: the
// info file first, then the count of pieces, then the name; then the record's checks.
SetOnDisk ExamineSet(const os::Folder& folder, const std::vector<std::string>& names) {
  SetOnDisk set;
  const std::optional<InfoFile> info = ReadInfoFile(folder);
  if (!info) Refuse(ProblemCode::kNoInfoFile, folder.Shown(kInfoFileName));
  if (info->line.empty()) Refuse(ProblemCode::kEmptyInfoFile, folder.Shown(kInfoFileName));
  if (names.size() < 2) Refuse(ProblemCode::kNoPieces, folder.Path());

  std::optional<std::vector<RecordEntry>> record = ReadRecord(folder);
  if (record) {
    // A record lists the info file it was written with; one that lists another is stale.
    // Records of earlier versions list only pieces and are taken as they are.
    const auto it = std::find_if(record->begin(), record->end(), [](const RecordEntry& e) {
      return os::SameName(e.name, kInfoFileName);
    });
    if (it != record->end()) {
      if (it->hash != HashOf(info->bytes)) {
        record.reset();
        set.stale_record = true;
      } else {
        record->erase(it);
      }
    }
  }
  // Only sets of the old format, which have no record of ours, may carry Windows-1251 names.
  set.name = NameFromInfoFile(info->line, !record.has_value());
  if (set.name.empty()) Refuse(ProblemCode::kEmptyInfoFile, folder.Shown(kInfoFileName));
  if (!os::IsValidFileName(set.name))
    Refuse(ProblemCode::kBadName, folder.Shown(set.name), os::InvalidNameReason(set.name));

  for (const std::string& name : names) {
    const std::optional<os::FileState> state = folder.StateOf(name);
    if (!state) Refuse(ProblemCode::kMissingPiece, folder.Shown(name));
    if (folder.KindOf(name) != os::Kind::kFile)
      throw FileError(folder.Shown(name), ReasonText(ErrorCode::kNotRegular),
                      ErrorCode::kNotRegular);
    // Never a piece of any set: refused whether or not the set has a record.
    if (state->size == 0) Refuse(ProblemCode::kBadStructure, folder.Shown(name), "пустой кусок");
    set.pieces.push_back({name, state->size});
    set.total += state->size;
  }
  std::optional<Problem> structure = CheckStructure(folder, set.pieces);
  if (!record) {
    set.doubt = std::move(structure);
    return set;
  }
  // Names compared as the system compares them: "002.DIV" is the record's "002.div" on Windows.
  const auto find = [](const auto& names_of, const std::string& name) {
    return std::find_if(names_of.begin(), names_of.end(),
                        [&](const auto& n) { return os::SameName(NameOf(n), name); });
  };
  std::map<std::string, Hash128> listed;
  for (const RecordEntry& e : *record) {
    if (find(listed, e.name) != listed.end())
      Refuse(ProblemCode::kBadRecord, folder.Shown(kRecordFileName),
             "кусок " + e.name + " записан дважды");
    listed.emplace(e.name, e.hash);
  }
  for (const RecordEntry& e : *record)
    if (find(names, e.name) == names.end())
      Refuse(ProblemCode::kMissingPiece, folder.Shown(e.name));
  std::map<std::string, Hash128> by_piece;
  for (const std::string& name : names) {
    const auto it = find(listed, name);
    if (it == listed.end()) Refuse(ProblemCode::kForeignPiece, folder.Shown(name));
    by_piece.emplace(name, it->second);
  }
  if (structure) throw ProblemError(*structure);
  set.record = std::move(by_piece);
  return set;
}

// What recovery files can mend: lost, truncated and damaged files of the set.
bool Mendable(ProblemCode code) {
  return code == ProblemCode::kMissingPiece || code == ProblemCode::kBadStructure ||
         code == ProblemCode::kDamagedPiece || code == ProblemCode::kNoInfoFile ||
         code == ProblemCode::kEmptyInfoFile || code == ProblemCode::kNoPieces;
}

bool SameFolder(const os::Folder& a, const os::Folder& b) { return a.Id() == b.Id(); }

std::int64_t RoundUp(std::int64_t bytes, std::int64_t block) {
  return block <= 0 ? bytes : (bytes + block - 1) / block * block;
}

}  // namespace

struct JoinJob::Impl {
  JoinRequest request;
  os::Folder folder;
  os::FolderLock lock;
  os::Folder out_folder;  // open only when the file goes elsewhere
  os::FolderLock out_lock;
  SetOnDisk set;
  std::string target;
  bool replacing = false;
  std::vector<Question> questions;
  std::vector<Note> notes;
  CopyOptions copy;
  bool repair_first = false;  // pieces are lost or damaged and recovery files are there
  bool confirmed = false;
  bool ran = false;

  const os::Folder& Out() const { return out_folder.IsOpen() ? out_folder : folder; }
  Outcome Run(const ProgressFn& progress);
  void Repair(const ProgressFn& progress);
  void Copy(const ProgressFn& progress);
};

JoinJob::JoinJob(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
JoinJob::JoinJob(JoinJob&&) noexcept = default;
JoinJob& JoinJob::operator=(JoinJob&&) noexcept = default;
JoinJob::~JoinJob() = default;

std::int64_t JoinJob::TotalBytes() const { return impl_->set.total; }
const std::string& JoinJob::TargetPath() const { return impl_->target; }
const std::vector<Question>& JoinJob::Questions() const { return impl_->questions; }
bool JoinJob::RepairsFirst() const { return impl_->repair_first; }
void JoinJob::ConfirmAll() { impl_->confirmed = true; }
Outcome JoinJob::Run(const ProgressFn& progress) { return impl_->Run(progress); }

Planned<JoinJob> PlanJoin(const JoinRequest& request) {
  auto job = std::make_unique<JoinJob::Impl>();
  job->request = request;
  job->copy = request.copy;
  Outcome refused = RunGuarded(Action::kJoin, [&] {
    if (!os::IsAbsolute(request.pieces_folder))
      Refuse(ProblemCode::kNotAbsolute, request.pieces_folder);
    if (!request.output_folder.empty() && !os::IsAbsolute(request.output_folder))
      Refuse(ProblemCode::kNotAbsolute, request.output_folder);
    const std::string path = WithSep(request.pieces_folder);
    std::optional<os::Folder> folder = OpenPiecesFolder(path);
    if (!folder) Refuse(ProblemCode::kNoPieces, path);
    job->folder = std::move(*folder);
    job->lock = job->folder.TryLock(true);
    if (!job->lock.Held()) Refuse(ProblemCode::kFolderBusy, path);
    if (RecoverFolder(job->folder).completed > 0)
      job->notes.push_back({Note::Kind::kCommitCompleted});
    const std::vector<std::string> names = ListDivFiles(job->folder);
    const bool recovery = !RecoveryFileNames(job->folder).empty();
    if (names.empty() && !recovery) Refuse(ProblemCode::kNoPieces, path);
    try {
      job->set = ExamineSet(job->folder, names);
    } catch (const ProblemError& e) {
      // Lost or damaged pieces with recovery files beside them: the join repairs first. The
      // name it will write comes from the info file, where there still is one.
      if (!recovery || !Mendable(e.problem().code)) throw;
      job->repair_first = true;
      const std::optional<InfoFile> info = ReadInfoFile(job->folder);
      job->set.name = info ? NameFromInfoFile(info->line, false) : std::string();
      if (!job->set.name.empty() && !os::IsValidFileName(job->set.name))
        Refuse(ProblemCode::kBadName, job->folder.Shown(job->set.name),
               os::InvalidNameReason(job->set.name));
    }
    SetOnDisk& set = job->set;
    if (!request.copy.hashing) set.record.reset();

    if (!request.output_folder.empty()) {
      os::Folder out = os::Folder::Open(WithSep(request.output_folder));
      if (!SameFolder(out, job->folder)) {
        job->out_lock = out.TryLock(true);
        if (!job->out_lock.Held()) Refuse(ProblemCode::kFolderBusy, out.Path());
        RecoverFolder(out);
        job->out_folder = std::move(out);
      }
    }
    const os::Folder& out = job->Out();
    // Joined over a piece, the info file or the record, the set would destroy itself.
    if (!job->out_folder.IsOpen() && !set.name.empty() && IsOwnName(set.name))
      Refuse(ProblemCode::kOwnName, job->folder.Shown(set.name));
    if (job->repair_first) {
      // What the repair rebuilds is checked once it is whole; until then only the target can be.
      if (!set.name.empty()) {
        job->target = out.Shown(set.name);
        if (out.KindOf(set.name) != os::Kind::kNone) {
          job->questions.push_back({Question::Kind::kReplaceFile, job->target});
          job->replacing = true;
        }
      }
      return Outcome{Action::kJoin, OutcomeKind::kDone};
    }

    if (set.doubt) {
      Question q;
      q.kind = Question::Kind::kJoinDoubtfulSet;
      q.path = job->folder.Path();
      q.stale_record = set.stale_record;
      q.doubt = set.doubt;
      job->questions.push_back(std::move(q));
    } else if (set.stale_record) {
      job->notes.push_back({Note::Kind::kStaleRecordIgnored});
    }
    job->target = out.Shown(set.name);
    const os::Kind target = out.KindOf(set.name);
    if (target == os::Kind::kFolder)
      throw FileError(job->target, ReasonText(ErrorCode::kIsFolder), ErrorCode::kIsFolder);
    if (target != os::Kind::kNone) {
      job->questions.push_back({Question::Kind::kReplaceFile, job->target});
      job->replacing = true;
    }
    const std::int64_t block = out.BlockBytes();
    const std::int64_t piece = set.pieces.front().size;
    const bool clones = out.Clones() && block > 0 && piece % block == 0;
    if (clones && request.copy.method == CopyMethod::kRing) {
      job->copy.method = CopyMethod::kKernel;
      job->copy.shares_extents = true;
    }
    const std::int64_t need = clones ? 4 * block : RoundUp(set.total, block) + 4 * block;
    const std::int64_t have = out.FreeBytes();
    if (need > have) {
      Problem p{ProblemCode::kNoSpace, out.Path()};
      p.need = need;
      p.have = have;
      throw ProblemError(p);
    }
    return Outcome{Action::kJoin, OutcomeKind::kDone};
  });
  if (!refused.Done()) return *refused.MainProblem();
  return JoinJob(std::move(job));
}

void JoinJob::Impl::Repair(const ProgressFn& progress) {
  const std::vector<std::string> rebuilt = RebuildFromRecovery(folder, progress);
  notes.push_back({Note::Kind::kRepaired, rebuilt});
  const std::string planned = set.name;
  set = ExamineSet(folder, ListDivFiles(folder));
  if (!request.copy.hashing) set.record.reset();
  if (set.doubt) throw ProblemError(*set.doubt);
  const os::Folder& out = Out();
  if (!out_folder.IsOpen() && IsOwnName(set.name))
    Refuse(ProblemCode::kOwnName, folder.Shown(set.name));
  target = out.Shown(set.name);
  // A name learnt only now may not replace anything: nobody was asked.
  if (set.name != planned || !replacing) {
    replacing = false;
    if (out.KindOf(set.name) != os::Kind::kNone)
      throw FileError(target, ReasonText(ErrorCode::kExists), ErrorCode::kExists);
  }
}

void JoinJob::Impl::Copy(const ProgressFn& progress) {
  JoinStage stage = JoinStage::Create(Out());
  std::shared_ptr<os::File> part = stage.OpenPart(target);
  std::int64_t offset = 0;
  // Joined anyway, a damaged piece is named in the outcome rather than refused.
  std::vector<std::string> damaged;
  CopyRanges({set.pieces.size(),
              [&](std::size_t i) {
                const PieceFile& piece = set.pieces[i];
                auto in = std::make_shared<os::File>(folder.OpenForReading(piece.name));
                if (in->State().size != piece.size)
                  Refuse(ProblemCode::kSourceChanged, folder.Shown(piece.name));
                return RangeSource{in.get(), 0, piece.size, in};
              },
              [&](std::size_t i) {
                RangeTarget t{part, offset, i + 1 == set.pieces.size()};
                offset += set.pieces[i].size;
                return t;
              },
              [&](std::size_t i, const Hash128& hash) {
                const PieceFile& piece = set.pieces[i];
                if (!set.record || set.record->at(piece.name) == hash) return;
                if (!request.accept_damaged)
                  Refuse(ProblemCode::kDamagedPiece, folder.Shown(piece.name));
                damaged.push_back(folder.Shown(piece.name));
              }},
             copy, [&](std::int64_t written, std::int64_t durable) {
               return !progress || progress((written + durable) / 2, set.total);
             });
  part->Close();
  part.reset();
  stage.Commit(set.name, replacing);
  if (!damaged.empty()) notes.push_back({Note::Kind::kJoinedDamaged, damaged});
}

Outcome JoinJob::Impl::Run(const ProgressFn& progress) {
  os::IgnoreFileSizeSignal();
  return RunGuarded(Action::kJoin, [&] {
    if (ran) throw std::logic_error("a join job runs once");
    ran = true;
    if (!questions.empty() && !confirmed)
      throw std::logic_error("a join job ran without its questions confirmed");
    if (repair_first) Repair(progress);
    try {
      Copy(progress);
    } catch (const ProblemError& e) {
      // Damage found while copying, with recovery files beside: repair, then copy once more.
      if (e.problem().code != ProblemCode::kDamagedPiece || repair_first ||
          RecoveryFileNames(folder).empty())
        throw;
      repair_first = true;
      Repair(progress);
      Copy(progress);
    }
    Outcome done{Action::kJoin, OutcomeKind::kDone};
    done.pieces = static_cast<int>(set.pieces.size());
    done.path = target;
    done.bytes = set.total;
    done.notes = notes;
    if (progress) progress(set.total, set.total);
    return done;
  });
}

namespace {

Outcome CheckSet(const os::Folder& folder, const ProgressFn& progress);

}  // namespace

Outcome VerifySet(const VerifyRequest& request, const ProgressFn& progress) {
  return RunGuarded(Action::kVerify, [&] {
    if (!os::IsAbsolute(request.pieces_folder))
      Refuse(ProblemCode::kNotAbsolute, request.pieces_folder);
    const std::string path = WithSep(request.pieces_folder);
    const std::optional<os::Folder> folder = OpenPiecesFolder(path);
    if (!folder) Refuse(ProblemCode::kNoPieces, path);
    // Shared: checks may run side by side, but never beside a split or join of the folder.
    const os::FolderLock lock = folder->TryLock(false);
    if (!lock.Held()) Refuse(ProblemCode::kFolderBusy, path);
    if (CommitWaiting(*folder)) Refuse(ProblemCode::kInterruptedCommit, path);
    Outcome outcome = RunGuarded(Action::kVerify, [&] { return CheckSet(*folder, progress); });
    // A set that fails its check: can its recovery files mend it?
    if (outcome.kind == OutcomeKind::kFailed && Mendable(outcome.MainProblem()->code) &&
        !RecoveryFileNames(*folder).empty()) {
      const RecoveryScan scan = ScanWithRecovery(*folder, progress);
      if (scan.usable && scan.repairable)
        outcome.notes.push_back({Note::Kind::kCanRepair, scan.broken});
      else if (scan.usable)
        outcome.notes.push_back({Note::Kind::kCannotRepair, scan.broken,
                                 static_cast<std::int64_t>(scan.broken.size()),
                                 static_cast<std::int64_t>(scan.recovery_slices)});
    }
    return outcome;
  });
}

namespace {

// The check proper: the set's shape, and every piece against the record.
Outcome CheckSet(const os::Folder& folder, const ProgressFn& progress) {
  const std::vector<std::string> names = ListDivFiles(folder);
  if (names.empty()) Refuse(ProblemCode::kNoPieces, folder.Path());
  const SetOnDisk set = ExamineSet(folder, names);
  Outcome outcome{Action::kVerify, OutcomeKind::kDone};
  outcome.pieces = static_cast<int>(set.pieces.size());
  outcome.path = folder.Path();
  outcome.bytes = set.total;
  if (!set.record) {
    if (set.doubt) throw ProblemError(*set.doubt);
    outcome.notes.push_back(
        {set.stale_record ? Note::Kind::kStaleRecordIgnored : Note::Kind::kNoRecord});
    return outcome;
  }
  CopyOptions options;
  options.durable = false;
  CopyRanges({set.pieces.size(),
              [&](std::size_t i) {
                auto in = std::make_shared<os::File>(folder.OpenForReading(set.pieces[i].name));
                return RangeSource{in.get(), 0, set.pieces[i].size, in};
              },
              [](std::size_t) { return RangeTarget{}; },
              [&](std::size_t i, const Hash128& hash) {
                const std::string& name = set.pieces[i].name;
                if (set.record->at(name) != hash)
                  outcome.problems.push_back({ProblemCode::kDamagedPiece, folder.Shown(name)});
              }},
             options, [&](std::int64_t done, std::int64_t) {
               return !progress || progress(done, set.total);
             });
  if (!outcome.problems.empty()) outcome.kind = OutcomeKind::kFailed;
  return outcome;
}

}  // namespace

}  // namespace velmo
