#include "verify.h"

#include <algorithm>

#include "set_on_disk.h"
#include "set_repair.h"

namespace velmo {

struct VerifyJob::Body : JobBody {
  Body() : JobBody(Action::kVerify) {}
  LockedFolder locked;
  std::optional<SetOnDisk> set;  // read at the plan, unless it refused the set
  std::optional<Problem> refused;
  std::unique_ptr<SetRepairer> repairer;
  SetChoice choice;

  const os::Folder& Folder() const { return locked.folder; }
  Outcome Work(Progress& progress) override;
  Outcome CheckByRecovery(Progress& progress, std::optional<Problem> refusal);
};

VerifyJob::VerifyJob(std::unique_ptr<Body> body) : Job(std::move(body)) {}

Planned<VerifyJob> PlanVerify(const VerifyRequest& request) {
  return PlanJob<VerifyJob>(std::make_unique<VerifyJob::Body>(), [&](VerifyJob::Body& job) {
    const SetPath at = SplitSetPath(request.pieces_folder);
    job.locked = OpenLocked(at.folder, Access::kShared, job.notes);
    job.choice = ChooseSet(job.Folder(), at.file, {});
    job.choice.need_name = false;
    job.repairer =
        std::make_unique<SetRepairer>(job.Folder(), SetDataNames(job.Folder(), job.choice));
    const bool recovery = !job.repairer->RecoveryFiles().empty();
    if (job.choice.found.kind == SetKind::kVelmo && ListDivFiles(job.Folder()).empty() &&
        !recovery)
      throw ProblemError({ProblemCode::kNoPieces, job.Folder().Path()});
    std::optional<Problem> problem = Guarded([&] { job.set = ReadSet(job.Folder(), job.choice); });
    if (problem && !(recovery && Mendable(problem->code))) throw ProblemError(*problem);
    job.refused = std::move(problem);
    // Without a record that vouches, the recovery files decide: they are read whole.
    if (recovery && (job.refused || !Vouched(*job.set))) job.total = job.repairer->ScanBytes();
    else job.total = job.set->total;
  });
}

Outcome VerifyJob::Body::Work(Progress& progress) {
  const bool recovery = !repairer->RecoveryFiles().empty();
  if (refused) return CheckByRecovery(progress, refused);
  if (!Vouched(*set) && recovery) return CheckByRecovery(progress, std::nullopt);
  Outcome outcome{Action::kVerify, OutcomeKind::kDone};
  outcome.pieces = static_cast<int>(set->pieces.size());
  outcome.path = Folder().Path();
  outcome.bytes = set->total;
  if (!Vouched(*set) && set->whole_checks.empty()) {
    if (set->doubt) throw ProblemError(*set->doubt);
    outcome.notes.push_back(
        {set->stale_record ? Note::Kind::kStaleRecordIgnored : Note::Kind::kNoRecord});
    return outcome;
  }
  CheckPieces(Folder(), *set, progress, 0,
              [&](const Problem& p) { outcome.problems.push_back(p); });
  if (outcome.problems.empty()) return outcome;
  outcome.kind = OutcomeKind::kFailed;
  // Can its recovery files mend it?
  if (recovery) {
    progress.Grow(repairer->ScanBytes());
    const RecoveryCheck& check = repairer->Scan(progress, set->total);
    if (check.usable && check.repairable)
      outcome.notes.push_back({Note::Kind::kCanRepair, check.broken});
    else if (check.usable)
      outcome.notes.push_back({Note::Kind::kCannotRepair, check.broken, check.pieces_lost,
                               check.pieces_rebuildable});
  }
  return outcome;
}

// The recovery files' checksums decide: what they show lost or damaged is named, with whether
// they can rebuild it. Recovery files that describe no set here leave the refusal, or the
// set's shape, to judge.
Outcome VerifyJob::Body::CheckByRecovery(Progress& progress, std::optional<Problem> refusal) {
  const RecoveryCheck& check = repairer->Scan(progress, 0);
  Outcome outcome{Action::kVerify, OutcomeKind::kDone};
  outcome.path = Folder().Path();
  AddScanNotes(check, notes);
  if (!check.usable) {
    if (refusal) throw ProblemError(*refusal);
    if (set->doubt) throw ProblemError(*set->doubt);
    outcome.pieces = static_cast<int>(set->pieces.size());
    outcome.bytes = set->total;
    outcome.notes.push_back(
        {set->stale_record ? Note::Kind::kStaleRecordIgnored : Note::Kind::kNoRecord});
    return outcome;
  }
  AddBroken(Folder(), check, outcome);
  if (!outcome.problems.empty()) {
    outcome.kind = OutcomeKind::kFailed;
    if (check.repairable)
      outcome.notes.push_back({Note::Kind::kCanRepair, check.broken});
    else
      outcome.notes.push_back({Note::Kind::kCannotRepair, check.broken, check.pieces_lost,
                               check.pieces_rebuildable});
    return outcome;
  }
  // Whole by its recovery files; its shape must hold as well.
  const SetOnDisk whole = ReadSet(Folder(), choice);
  if (!whole.record && whole.doubt) throw ProblemError(*whole.doubt);
  outcome.pieces = static_cast<int>(whole.pieces.size());
  outcome.bytes = whole.total;
  // A record that lists the pieces must agree too; the scan hashed what it read whole.
  if (whole.record) {
    SetOnDisk unread = whole;
    unread.pieces.clear();
    unread.whole_checks.clear();
    for (const PieceFile& piece : whole.pieces) {
      const std::optional<Hash128> hash = repairer->HashRead(piece.name);
      if (!hash)
        unread.pieces.push_back(piece);
      else if (*hash != whole.record->at(piece.name))
        outcome.problems.push_back({ProblemCode::kDamagedPiece, Folder().Shown(piece.name)});
    }
    // What the scan did not read whole, in order, is read once more.
    std::int64_t bytes = 0;
    for (const PieceFile& piece : unread.pieces) bytes += piece.size;
    const std::int64_t base = progress.Total();
    progress.Grow(bytes);
    CheckPieces(Folder(), unread, progress, base,
                [&](const Problem& p) { outcome.problems.push_back(p); });
    if (!outcome.problems.empty()) {
      outcome.kind = OutcomeKind::kFailed;
      return outcome;
    }
  }
  outcome.notes.push_back({Note::Kind::kCheckedByRecovery});
  return outcome;
}

}  // namespace velmo
