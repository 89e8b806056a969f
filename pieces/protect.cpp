#include "protect.h"

#include <algorithm>

#include "copy_engine.h"
#include "join.h"
#include "piece_set.h"
#include "recovery_pass.h"
#include "run_guard.h"
#include "stage.h"

namespace velmo {

namespace {

std::int64_t RoundUp(std::int64_t bytes, std::int64_t block) {
  return block <= 0 ? bytes : (bytes + block - 1) / block * block;
}

}  // namespace

struct ProtectJob::Impl {
  os::Folder folder;
  os::FolderLock lock;
  SetOnDisk set;
  SetFiles inputs;  // the pieces, the info file, the record
  int recovery_pieces = 0;
  RecoveryFiles recovery;
  std::vector<std::string> earlier;  // our recovery files there now
  std::vector<Question> questions;
  std::vector<Note> notes;
  bool confirmed = false;
  bool ran = false;

  Outcome Run(const ProgressFn& progress);
};

ProtectJob::ProtectJob(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ProtectJob::ProtectJob(ProtectJob&&) noexcept = default;
ProtectJob& ProtectJob::operator=(ProtectJob&&) noexcept = default;
ProtectJob::~ProtectJob() = default;

std::int64_t ProtectJob::TotalBytes() const {
  return impl_->set.total + impl_->recovery.input_bytes;
}
const std::vector<Question>& ProtectJob::Questions() const { return impl_->questions; }
void ProtectJob::ConfirmAll() { impl_->confirmed = true; }
Outcome ProtectJob::Run(const ProgressFn& progress) { return impl_->Run(progress); }

Planned<ProtectJob> PlanProtect(const ProtectRequest& request) {
  auto job = std::make_unique<ProtectJob::Impl>();
  Outcome refused = RunGuarded(Action::kProtect, [&] {
    if (!os::IsAbsolute(request.pieces_folder))
      throw ProblemError({ProblemCode::kNotAbsolute, request.pieces_folder});
    const std::string path = WithSep(request.pieces_folder);
    std::optional<os::Folder> folder = OpenPiecesFolder(path);
    if (!folder) throw ProblemError({ProblemCode::kNoPieces, path});
    job->folder = std::move(*folder);
    job->lock = job->folder.TryLock(true);
    if (!job->lock.Held()) throw ProblemError({ProblemCode::kFolderBusy, path});
    if (RecoverFolder(job->folder).completed > 0)
      job->notes.push_back({Note::Kind::kCommitCompleted});

    const std::vector<std::string> names = ListDivFiles(job->folder);
    if (names.empty()) throw ProblemError({ProblemCode::kNoPieces, path});
    job->set = ExamineSet(job->folder, names);
    // Only a set its record vouches for: recovery made from damaged pieces would keep the
    // damage for good.
    if (!job->set.record) throw ProblemError({ProblemCode::kNoUsableRecord, path});

    const os::Folder& f = job->folder;
    for (const PieceFile& p : job->set.pieces) job->inputs.emplace_back(p.name, p.size);
    for (std::string_view name : {kInfoFileName, kRecordFileName}) {
      const std::optional<os::FileState> state = f.StateOf(name);
      if (!state || f.KindOf(name) != os::Kind::kFile)
        throw ProblemError({ProblemCode::kNoUsableRecord, path});
      job->inputs.emplace_back(std::string(name), state->size);
    }
    const int count = static_cast<int>(job->set.pieces.size());
    job->recovery_pieces = request.recovery_percent > 0
                               ? (count * request.recovery_percent + 99) / 100
                               : request.recovery_pieces;
    if (job->recovery_pieces < 1)
      throw std::logic_error("recovery for a set with no recovery pieces asked for");
    job->recovery =
        PlanRecoveryFiles(job->inputs, job->recovery_pieces, job->set.pieces.front().size);

    for (const os::Folder::Entry& e : f.List())
      if (e.kind == os::Kind::kFile && IsRecoveryFileName(e.name)) job->earlier.push_back(e.name);
    if (!job->earlier.empty()) job->questions.push_back({Question::Kind::kReplaceRecovery, path});

    // What the earlier recovery files hold is freed only after the commit: it does not count.
    // Each file's last block, the journal, the staging folder and its earlier/.
    const std::int64_t block = std::max<std::int64_t>(f.BlockBytes(), 0);
    const std::int64_t need =
        job->recovery.bytes +
        static_cast<std::int64_t>(job->recovery.names.size()) * block + 4 * RoundUp(4096, block);
    const std::int64_t have = f.FreeBytes();
    if (need > have) {
      Problem p{ProblemCode::kNoSpace, path};
      p.need = need;
      p.have = have;
      throw ProblemError(p);
    }
    return Outcome{Action::kProtect, OutcomeKind::kDone};
  });
  if (!refused.Done()) return *refused.MainProblem();
  return ProtectJob(std::move(job));
}

Outcome ProtectJob::Impl::Run(const ProgressFn& progress) {
  os::IgnoreFileSizeSignal();
  return RunGuarded(Action::kProtect, [&] {
    if (ran) throw std::logic_error("a protect job runs once");
    ran = true;
    if (!questions.empty() && !confirmed)
      throw std::logic_error("a protect job ran without its questions confirmed");
    const std::int64_t total = set.total + recovery.input_bytes;
    // A crash after the commit began completes it: what it moves in is made and checked.
    SplitStage stage = SplitStage::Create(folder, true);
    RecoveryPass pass(folder, stage.Files(), inputs, recovery_pieces, set.pieces.front().size,
                      folder.Path());
    pass.ReadHeads();
    CopyOptions options;
    options.durable = false;
    CopyRanges({set.pieces.size(),
                [&](std::size_t i) {
                  const PieceFile& piece = set.pieces[i];
                  auto in = std::make_shared<os::File>(folder.OpenForReading(piece.name));
                  if (in->State().size != piece.size)
                    throw ProblemError({ProblemCode::kSourceChanged, folder.Shown(piece.name)});
                  return RangeSource{in.get(), 0, piece.size, in};
                },
                [](std::size_t) { return RangeTarget{}; },
                [&](std::size_t i, const Hash128& hash) {
                  const std::string& name = set.pieces[i].name;
                  if (set.record->at(name) != hash)
                    throw ProblemError({ProblemCode::kDamagedPiece, folder.Shown(name)});
                },
                pass.Hook()},
               options, [&](std::int64_t done, std::int64_t) {
                 return !progress || progress(done, total);
               });
    const std::vector<std::string> written =
        pass.Finish([&](std::int64_t done, std::int64_t all) {
          const std::int64_t part =
              all > 0 ? static_cast<std::int64_t>(static_cast<double>(done) /
                                                  static_cast<double>(all) *
                                                  static_cast<double>(recovery.input_bytes))
                      : 0;
          return !progress || progress(set.total + part, total);
        });
    std::vector<std::string> gone;
    for (const std::string& name : earlier)
      if (std::find(written.begin(), written.end(), name) == written.end()) gone.push_back(name);
    stage.Commit(written, gone);
    Outcome done{Action::kProtect, OutcomeKind::kDone};
    done.path = folder.Path();
    done.pieces = static_cast<int>(set.pieces.size());
    done.recovery_pieces = recovery_pieces;
    done.notes = notes;
    if (progress) progress(total, total);
    return done;
  });
}

}  // namespace velmo
