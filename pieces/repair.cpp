/*
 * Plans and runs the rebuilding of lost or damaged files in a locked folder. Planning chooses the
 * set, tells the repairer which names are the set's data, and refuses when it finds no recovery
 * files. Running scans, rebuilds, then reads the set afresh and holds it against whatever record
 * or check files it has before the outcome is returned as done. Hashes taken by the scan spare a
 * second read of pieces that were not rebuilt.
 */
#include "repair.h"

#include <algorithm>

#include "set_on_disk.h"
#include "set_repair.h"

namespace velmo {

struct RepairJob::Body : JobBody {
  Body() : JobBody(Action::kRepair) {}
  LockedFolder locked;
  SetChoice choice;
  std::unique_ptr<SetRepairer> repairer;

  Outcome Work(Progress& progress) override;
};

RepairJob::RepairJob(std::unique_ptr<Body> body) : Job(std::move(body)) {}

Planned<RepairJob> PlanRepair(const RepairRequest& request) {
  return PlanJob<RepairJob>(std::make_unique<RepairJob::Body>(), [&](RepairJob::Body& job) {
    const SetPath at = SplitSetPath(request.pieces_folder);
    job.locked = OpenLocked(at.folder, Access::kExclusive, job.notes);
    job.choice = ChooseSet(job.locked.folder, at.file, {});
    // A repair writes no joined file, so an empty or unusable name must not stop ReadSet in
    // CheckWhole.
    job.choice.need_name = false;
    job.repairer = std::make_unique<SetRepairer>(job.locked.folder,
                                                 SetDataNames(job.locked.folder, job.choice));
    if (job.repairer->RecoveryFiles().empty())
      throw ProblemError({ProblemCode::kNoRecovery, job.locked.folder.Path()});
    job.total = job.repairer->ScanBytes();
  });
}

namespace {

// Whole by the set's own checks: its shape, and its record where the record is the set's
// (pieces the scan read whole are not read again).
void CheckWhole(const os::Folder& folder, const SetChoice& choice, const SetRepairer& repairer,
                const std::vector<std::string>& rebuilt, Progress& progress, Outcome& outcome) {
  const SetOnDisk set = ReadSet(folder, choice);
  if (!Vouched(set) && set.doubt) throw ProblemError(*set.doubt);
  outcome.pieces = static_cast<int>(set.pieces.size());
  if (!set.record) {
    if (set.piece_checks.empty() && set.whole_checks.empty()) return;
    // Taken before Grow, so the new bytes count on from the work already in the total: with 300
    // there and a set of 100, they run from 300 to 400.
    const std::int64_t base = progress.Total();
    progress.Grow(set.total);
    CheckPieces(folder, set, progress, base, [](const Problem& p) { throw ProblemError(p); });
    return;
  }
  SetOnDisk unread = set;
  unread.pieces.clear();
  for (const PieceFile& piece : set.pieces) {
    const bool again = std::find(rebuilt.begin(), rebuilt.end(), piece.name) != rebuilt.end();
    // The scan's hash of a rebuilt piece would be of its earlier bytes, so such a piece is read
    // again.
    const std::optional<Hash128> hash = again ? std::nullopt : repairer.HashRead(piece.name);
    if (!hash)
      unread.pieces.push_back(piece);
    else if (*hash != set.record->at(piece.name))
      throw ProblemError({ProblemCode::kDamagedPiece, folder.Shown(piece.name)});
  }
  std::int64_t bytes = 0;
  for (const PieceFile& piece : unread.pieces) bytes += piece.size;
  const std::int64_t base = progress.Total();
  progress.Grow(bytes);
  // Digests of the joined file would see only the unread pieces here and could not match; the
  // record covers each piece instead.
  unread.whole_checks.clear();
  CheckPieces(folder, unread, progress, base, [](const Problem& p) { throw ProblemError(p); });
}

}  // namespace

Outcome RepairJob::Body::Work(Progress& progress) {
  const os::Folder& folder = locked.folder;
  const RecoveryCheck& check = repairer->Scan(progress, 0);
  Outcome done{Action::kRepair, OutcomeKind::kDone};
  done.path = folder.Path();
  // Said whatever the end: true of the folder either way.
  AddScanNotes(check, notes);
  if (!check.usable || !check.repairable) {
    Outcome failed = done;
    failed.kind = OutcomeKind::kFailed;
    failed.problems.push_back(NotRepairable(folder, check));
    return failed;
  }
  const std::vector<std::string> rebuilt = repairer->Rebuild(progress);
  // Noted before CheckWhole, which may throw: the rebuilding has happened by then, whatever the
  // verdict.
  notes.push_back({Note::Kind::kRepaired, rebuilt});
  CheckWhole(folder, choice, *repairer, rebuilt, progress, done);
  if (const std::optional<std::string> changed = repairer->Changed())
    throw ProblemError({ProblemCode::kSourceChanged, *changed});
  return done;
}

}  // namespace velmo
