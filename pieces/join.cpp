#include "join.h"

#include <algorithm>
#include <optional>

#include "code_page.h"
#include "piece_set.h"
#include "round_up.h"
#include "set_on_disk.h"
#include "set_repair.h"
#include "working_folder.h"

namespace velmo {

namespace {

[[noreturn]] void Refuse(ProblemCode code, std::string path = {}, std::string reason = {}) {
  throw ProblemError({code, std::move(path), std::move(reason)});
}

// The name the info file gives now, or empty where it gives none that can be read.
std::string NameNow(const os::Folder& folder) {
  try {
    const std::optional<InfoFile> info = ReadInfoFile(folder);
    return info ? NameFromInfoFile(info->line, false) : std::string();
  } catch (const ProblemError&) {
    return {};
  }
}

std::int64_t DivBytes(const os::Folder& folder) {
  std::int64_t bytes = 0;
  for (const std::string& name : ListDivFiles(folder))
    if (const std::optional<os::FileState> s = folder.StateOf(name)) bytes += s->size;
  return bytes;
}

}  // namespace

bool Answer(JoinRequest& request, const Question& follow_up) {
  if (follow_up.kind != Question::Kind::kJoinDamaged) return false;
  request.accept_damaged = true;
  return true;
}

struct JoinJob::Body : JobBody {
  Body() : JobBody(Action::kJoin) {}
  JoinRequest request;
  LockedFolder locked;
  std::string out_path;              // where the joined file goes, ending in the separator
  std::vector<std::string> missing;  // levels of it to make
  std::optional<LockedFolder> out;   // open when the file goes to another folder that exists
  std::optional<SetOnDisk> set;      // read at the plan, unless it refused the set
  std::optional<Problem> refused;    // what refused it, where recovery files may mend it
  SetChoice choice;                  // which set of the folder, under which name
  std::unique_ptr<SetRepairer> repairer;
  bool recovery_first = false;  // the record cannot vouch, and recovery files are there
  bool rebuilt = false;         // the recovery files rebuilt something in this run
  std::string name;             // as planned
  std::string target;
  bool replacing = false;
  CopyOptions copy;

  const os::Folder& Folder() const { return locked.folder; }
  const os::Folder& Out() const { return out ? out->folder : locked.folder; }
  void Plan();
  void PlanTarget(const std::string& name);
  // A name longer than the output folder's file system holds is refused as one it cannot hold.
  void CheckNameFits(const std::string& joined) const;
  Outcome Work(Progress& progress) override;
  bool CheckWithRecovery(Progress& progress, Outcome& outcome);
  void Reread();
  void Copy(Progress& progress, const os::Folder& out);
};

JoinJob::JoinJob(std::unique_ptr<Body> body) : Job(std::move(body)) {}
const std::string& JoinJob::TargetPath() const { return static_cast<const Body&>(*body_).target; }
bool JoinJob::RepairsFirst() const { return static_cast<const Body&>(*body_).refused.has_value(); }

Planned<JoinJob> PlanJoin(const JoinRequest& request) {
  auto body = std::make_unique<JoinJob::Body>();
  body->request = request;
  body->copy = request.copy;
  return PlanJob<JoinJob>(std::move(body), [](JoinJob::Body& job) { job.Plan(); });
}

void JoinJob::Body::Plan() {
  const SetPath at = SplitSetPath(request.pieces_folder);
  locked = OpenLocked(at.folder, Access::kExclusive, notes);
  choice = ChooseSet(Folder(), at.file, request.name);
  std::string existing;
  if (!request.output_folder.empty()) {
    RequireAbsolute(request.output_folder);
    out_path = WithSep(request.output_folder);
    missing = MissingLevels(out_path, existing);
    if (missing.empty()) {
      os::Folder folder = os::Folder::Open(out_path);
      if (!(folder.Id() == Folder().Id())) out = Lock(std::move(folder), Access::kExclusive, notes);
    }
  }
  repairer = std::make_unique<SetRepairer>(Folder(), SetDataNames(Folder(), choice));
  const bool has_recovery = !repairer->RecoveryFiles().empty();
  if (choice.found.kind == SetKind::kVelmo && ListDivFiles(Folder()).empty() && !has_recovery)
    Refuse(ProblemCode::kNoPieces, Folder().Path());
  // A damage accepted is joined as it is; so is everything when nothing is checked.
  const bool recovery = has_recovery && !request.accept_damaged && copy.hashing;
  std::optional<Problem> problem = Guarded([&] { set = ReadSet(Folder(), choice); });
  if (problem) {
    // Lost or damaged files with recovery files beside them: the join repairs first. The name
    // it will write comes from the info file, where there still is one.
    if (!recovery || !Mendable(problem->code)) throw ProblemError(*problem);
    refused = std::move(problem);
    recovery_first = true;
    set.reset();
    name = choice.name.empty() ? NameNow(Folder()) : choice.name;
  } else {
    if (!copy.hashing) set->record.reset();
    name = set->name;
    if (recovery && !Vouched(*set)) {
      // No record that vouches: the recovery files' checksums decide, not a question.
      recovery_first = true;
    } else if (set->doubt) {
      Question q;
      q.kind = Question::Kind::kJoinDoubtfulSet;
      q.path = Folder().Path();
      q.stale_record = set->stale_record;
      q.doubt = set->doubt;
      questions.push_back(std::move(q));
    } else if (set->stale_record) {
      notes.push_back({Note::Kind::kStaleRecordIgnored});
    }
  }
  if (!name.empty() && !os::IsValidFileName(name)) {
    if (!refused) Refuse(ProblemCode::kBadName, Folder().Shown(name), os::InvalidNameReason(name));
    name.clear();
  }
  if (!name.empty()) CheckNameFits(name);
  if (!name.empty()) PlanTarget(name);
  total = (recovery_first ? repairer->ScanBytes() : 0) + (set ? set->total : DivBytes(Folder()));
  if (!set) return;
  // Checked before the long work: a shortfall found after a gigabyte helps nobody.
  const os::Folder space_folder =
      missing.empty() ? os::Folder() : os::Folder::Open(WithSep(existing));
  const os::Folder& on = missing.empty() ? Out() : space_folder;
  const std::int64_t block = on.BlockBytes();
  const bool clones = ShareExtents(on, set->pieces.front().size, copy);
  const std::int64_t need = clones ? 4 * block : RoundUp(set->total, block) + 4 * block;
  CheckSpace(on, need, missing.empty() ? on.Path() : out_path);
}

void JoinJob::Body::CheckNameFits(const std::string& joined) const {
  if (missing.empty() && !Out().NameFits(joined))
    Refuse(ProblemCode::kBadName, Out().Shown(joined), ReasonText(ErrorCode::kNameTooLong));
}

void JoinJob::Body::PlanTarget(const std::string& joined) {
  const bool elsewhere = out.has_value() || !missing.empty();
  // Joined over a piece, the info file or the record, the set would destroy itself.
  if (!elsewhere && IsOwnName(joined)) Refuse(ProblemCode::kOwnName, Folder().Shown(joined));
  if (!missing.empty()) {
    target = out_path + joined;
    return;
  }
  target = Out().Shown(joined);
  const os::Kind kind = Out().KindOf(joined);
  if (kind == os::Kind::kFolder) throw FileRefusal(target, ErrorCode::kIsFolder);
  if (kind != os::Kind::kNone) {
    questions.push_back({Question::Kind::kReplaceFile, target});
    replacing = true;
  }
}

// The set as the recovery files left it, whole; its name may be known only now, and a name
// learnt now may not replace anything: nobody was asked.
void JoinJob::Body::Reread() {
  set = ReadSet(Folder(), choice);
  if (!copy.hashing) set->record.reset();
  if (!Vouched(*set) && set->doubt) throw ProblemError(*set->doubt);
  const bool elsewhere = out.has_value() || !missing.empty();
  if (!elsewhere && IsOwnName(set->name)) Refuse(ProblemCode::kOwnName, Folder().Shown(set->name));
  if (set->name == name && !target.empty()) return;
  name = set->name;
  CheckNameFits(name);
  replacing = false;
  target = missing.empty() ? Out().Shown(name) : out_path + name;
  if (missing.empty() && Out().KindOf(name) != os::Kind::kNone)
    throw FileRefusal(target, ErrorCode::kExists);
}

// The recovery files decide: what they show lost or damaged is rebuilt, or the join ends here
// naming it. False when it ends, with `outcome` saying how.
bool JoinJob::Body::CheckWithRecovery(Progress& progress, Outcome& outcome) {
  const RecoveryCheck& check = repairer->Scan(progress, 0);
  // Said whatever the end: true of the folder either way.
  AddScanNotes(check, notes);
  if (!check.usable) {
    // They describe no set here: the refusal stands, or the set's own shape judges it.
    if (refused) throw ProblemError(*refused);
    if (set->doubt) throw ProblemError(*set->doubt);
    if (set->stale_record) outcome.notes.push_back({Note::Kind::kStaleRecordIgnored});
    return true;
  }
  if (check.broken.empty()) {
    outcome.notes.push_back({Note::Kind::kCheckedByRecovery});
  } else if (!check.repairable) {
    outcome.kind = OutcomeKind::kFailed;
    outcome.problems.push_back(NotRepairable(Folder(), check));
    AddBroken(Folder(), check, outcome);
    // Only bytes that are there can be joined, damaged: a lost piece or info file ends it (the
    // record is not needed for that).
    const bool joinable = std::none_of(check.lost.begin(), check.lost.end(),
                                       [](const auto& n) { return n != kRecordFileName; });
    if (joinable && outcome.problems.size() > 1 &&
        outcome.problems[1].code == ProblemCode::kDamagedPiece)
      outcome.follow_up = Question{
          Question::Kind::kJoinDamaged, outcome.problems[1].path, {}, false, outcome.problems[1]};
    return false;
  } else {
    notes.push_back({Note::Kind::kRepaired, repairer->Rebuild(progress)});
    rebuilt = true;
  }
  Reread();
  return true;
}

void JoinJob::Body::Copy(Progress& progress, const os::Folder& to) {
  // The copy counts the last bytes of the total.
  progress.Grow(set->total);
  const std::int64_t base = progress.Total() - set->total;
  WorkingFolder stage = WorkingFolder::Create(to, WorkKind::kJoin);
  std::shared_ptr<os::File> part = stage.OpenPart(target);
  std::int64_t offset = 0;
  // Nothing is checked where nothing is hashed (for measuring only). Joined anyway, a damaged
  // piece is named in the outcome rather than refused.
  std::optional<PieceChecks> checks;
  if (copy.hashing) checks.emplace(Folder(), *set, true);
  std::vector<std::string> damaged;
  const auto found = [&](const Problem& p) {
    if (!request.accept_damaged) throw ProblemError(p);
    damaged.push_back(p.path);
  };
  CopyOptions options = copy;
  // Without a record there is no XXH3-128 to meet: other tools' checks see the bytes alone.
  if (checks && !set->record) options.hashing = false;
  if (checks && checks->NeedsOrder()) {
    options.method = CopyMethod::kRing;
    options.shares_extents = false;
  }
  CopyRanges({set->pieces.size(),
              [&](std::size_t i) {
                const PieceFile& piece = set->pieces[i];
                auto in = std::make_shared<os::File>(Folder().OpenForReading(piece.name));
                if (in->State().size != piece.size)
                  Refuse(ProblemCode::kSourceChanged, Folder().Shown(piece.name));
                return RangeSource{in.get(), 0, piece.size, in};
              },
              [&](std::size_t i) {
                RangeTarget t{part, offset, i + 1 == set->pieces.size()};
                offset += set->pieces[i].size;
                return t;
              },
              [&](std::size_t i, const Hash128& hash) {
                if (!checks) return;
                if (const std::optional<Problem> p = checks->Piece(i, hash)) found(*p);
              },
              [&](std::size_t i, std::int64_t pos, const char* data, std::size_t n) {
                if (checks) checks->See(i, pos, data, n);
              }},
             options, [&](std::int64_t written, std::int64_t durable) {
               // Half for the writes, half for their reaching the device.
               return progress.At(base + (written + durable) / 2);
             });
  if (checks)
    if (const std::optional<Problem> p = checks->Whole()) found(*p);
  part->Close();
  part.reset();
  stage.CommitPart(set->name, replacing);
  // Without a record that vouches, the recovery files found the damage, and the copy cannot
  // name it again.
  if (!damaged.empty() || (request.accept_damaged && !set->record))
    notes.push_back({Note::Kind::kJoinedDamaged, damaged});
}

// A piece found damaged: the join fails, and unless the damage was accepted already, asks whether
// to join it anyway.
static Outcome Damaged(Outcome outcome, const Problem& damaged, bool accepted) {
  outcome.kind = OutcomeKind::kFailed;
  outcome.problems.push_back(damaged);
  if (!accepted)
    outcome.follow_up = Question{Question::Kind::kJoinDamaged, damaged.path, {}, false, damaged};
  return outcome;
}

Outcome JoinJob::Body::Work(Progress& progress) {
  Outcome outcome{Action::kJoin, OutcomeKind::kDone};
  // What was counted for the copy at the plan is counted again when it starts.
  progress.Grow(-(set ? set->total : DivBytes(Folder())));
  if (recovery_first && !CheckWithRecovery(progress, outcome)) return outcome;
  MadeFolders made;
  if (!missing.empty()) {
    made.Make(missing);
    out = Lock(os::Folder::Open(out_path), Access::kExclusive, outcome.notes);
  }
  try {
    Copy(progress, Out());
  } catch (const ProblemError& e) {
    if (e.problem().code != ProblemCode::kDamagedPiece &&
        e.problem().code != ProblemCode::kWholeMismatch)
      throw;
    // Damage found while copying, with recovery files beside: repair, then copy once more.
    const bool mend =
        !recovery_first && !request.accept_damaged && !repairer->RecoveryFiles().empty();
    if (!mend) return Damaged(outcome, e.problem(), request.accept_damaged);
    recovery_first = true;
    if (!CheckWithRecovery(progress, outcome)) return outcome;
    // They found nothing to mend where the record found damage: the record's word stands.
    if (!rebuilt) return Damaged(outcome, e.problem(), request.accept_damaged);
    Copy(progress, Out());
  }
  made.Keep();
  outcome.pieces = static_cast<int>(set->pieces.size());
  outcome.path = target;
  outcome.bytes = set->total;
  return outcome;
}

}  // namespace velmo
