#include "protect.h"

#include <algorithm>

#include "copy_engine.h"
#include "piece_set.h"
#include "recovery_amount.h"
#include "recovery_pass.h"
#include "round_up.h"
#include "set_on_disk.h"
#include "working_folder.h"

namespace velmo {

struct ProtectJob::Body : JobBody {
  Body() : JobBody(Action::kProtect) {}
  LockedFolder locked;
  SetOnDisk set;
  SetInputs inputs;  // the pieces, the info file, the record
  int recovery_pieces = 0;
  RecoveryFiles recovery;
  std::vector<std::string> earlier;  // our recovery files there now

  Outcome Work(Progress& progress) override;
};

ProtectJob::ProtectJob(std::unique_ptr<Body> body) : Job(std::move(body)) {}

Planned<ProtectJob> PlanProtect(const ProtectRequest& request) {
  return PlanJob<ProtectJob>(std::make_unique<ProtectJob::Body>(), [&](ProtectJob::Body& job) {
    const SetPath at = SplitSetPath(request.pieces_folder);
    job.locked = OpenLocked(at.folder, Access::kExclusive, job.notes);
    const os::Folder& f = job.locked.folder;
    SetChoice choice = ChooseSet(f, at.file, {});
    choice.need_name = false;
    job.set = ReadSet(f, choice);
    // Only a set of ours its record vouches for: recovery made from damaged pieces would keep
    // the damage for good.
    if (job.set.kind != SetKind::kVelmo || !job.set.record)
      throw ProblemError({ProblemCode::kNoUsableRecord, f.Path()});

    for (const PieceFile& p : job.set.pieces) job.inputs.emplace_back(p.name, p.size);
    for (std::string_view name : {kInfoFileName, kRecordFileName}) {
      const std::optional<os::FileState> state = f.StateOf(name);
      if (!state || f.KindOf(name) != os::Kind::kFile)
        throw ProblemError({ProblemCode::kNoUsableRecord, f.Path()});
      job.inputs.emplace_back(std::string(name), state->size);
    }
    const int count = static_cast<int>(job.set.pieces.size());
    job.recovery_pieces =
        RecoveryPiecesFor({request.recovery_pieces, request.recovery_percent}, count);
    if (job.recovery_pieces < 1)
      throw std::logic_error("recovery for a set with no recovery pieces asked for");
    const std::int64_t piece_size = job.set.pieces.front().size;
    job.recovery = PlanRecoveryFiles(job.inputs, job.recovery_pieces, piece_size);
    job.recovery.input_bytes = OnePassReads(job.inputs, job.recovery_pieces, piece_size);
    CheckReplaceable(f, job.recovery.names);

    for (const os::Folder::Entry& e : f.List())
      if (e.kind == os::Kind::kFile && IsRecoveryFileName(e.name)) job.earlier.push_back(e.name);
    if (!job.earlier.empty()) job.questions.push_back({Question::Kind::kReplaceRecovery, f.Path()});

    // Each file's last block, the journal, the working folder and its earlier/. What the earlier
    // recovery files hold is freed only after the commit: it does not count.
    const std::int64_t block = std::max<std::int64_t>(f.BlockBytes(), 0);
    CheckSpace(f,
               job.recovery.bytes + static_cast<std::int64_t>(job.recovery.names.size()) * block +
                   4 * RoundUp(std::int64_t{4096}, block),
               f.Path());
    // The pieces read once, the small files and what the memory cannot keep read after them,
    // and the new files read back once for the journal.
    job.total = job.set.total + job.recovery.input_bytes + job.recovery.bytes;
  });
}

Outcome ProtectJob::Body::Work(Progress& progress) {
  const os::Folder& folder = locked.folder;
  WorkingFolder stage = WorkingFolder::Create(folder, WorkKind::kRepair);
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
             options, [&](std::int64_t done, std::int64_t) { return progress.At(done); });
  const std::int64_t read = set.total;
  const std::vector<std::string> written = pass.Finish([&](std::int64_t done, std::int64_t all) {
    const double part = all > 0 ? static_cast<double>(done) / static_cast<double>(all) : 0;
    return progress.At(read +
                       static_cast<std::int64_t>(part * static_cast<double>(recovery.input_bytes)));
  });
  // Read back once, from the page cache: the journal records what it moves in.
  const std::vector<StagedFile> staged = StagedRecoveryFiles(stage.Files(), written);
  progress.Check(read + recovery.input_bytes + recovery.bytes - 1);
  std::vector<std::string> gone;
  for (const std::string& name : earlier)
    if (std::find(written.begin(), written.end(), name) == written.end()) gone.push_back(name);
  stage.Commit(staged, gone);
  Outcome done{Action::kProtect, OutcomeKind::kDone};
  done.path = folder.Path();
  done.pieces = static_cast<int>(set.pieces.size());
  done.recovery_pieces = recovery_pieces;
  return done;
}

}  // namespace velmo
