#include "set_repair.h"

#include <algorithm>
#include <map>

#include "copy_engine.h"
#include "par2_bridge.h"
#include "piece_set.h"
#include "working_folder.h"

namespace velmo {

namespace {

// The set's record as it will be once the staged files are in: the hashes a rebuilt file must
// have, where the record belongs to the info file beside it.
std::map<std::string, Hash128> RecordedHashes(const os::Folder& folder, const os::Folder& stage) {
  std::map<std::string, Hash128> hashes;
  try {
    const os::Folder& record_in = stage.KindOf(kRecordFileName) == os::Kind::kFile ? stage : folder;
    const os::Folder& info_in = stage.KindOf(kInfoFileName) == os::Kind::kFile ? stage : folder;
    const std::optional<std::vector<RecordEntry>> record = ReadRecord(record_in);
    const std::optional<InfoFile> info = ReadInfoFile(info_in);
    if (!record || !info) return hashes;
    for (const RecordEntry& e : *record) hashes[e.name] = e.hash;
    const auto it = hashes.find(std::string(kInfoFileName));
    if (it != hashes.end() && it->second != HashOf(info->bytes)) hashes.clear();
  } catch (const ProblemError&) {
    hashes.clear();
  }
  return hashes;
}

}  // namespace

struct SetRepairer::Impl {
  Impl(const os::Folder& f, std::function<bool(std::string_view)> names)
      : folder(f), set_names(std::move(names)), par(f, set_names) {}
  const os::Folder& folder;
  std::function<bool(std::string_view)> set_names;
  std::vector<std::string> names;
  ParFolder par;
  // Declared before the repairer, so that it goes after it: the damaged files set aside into it
  // are still open as the repairer's inputs, and Windows removes no folder with a file open in it.
  std::optional<WorkingFolder> stage;
  // Made by the scan; holds the files it read until it goes.
  std::unique_ptr<par2::Repairer> repairer;
  ProgressFn report;
  RecoveryCheck check;
  std::int64_t rebuild_bytes = 0;
  std::vector<std::string> replaced;  // moved into place by the rebuild
  bool scanned = false;
};

SetRepairer::SetRepairer(const os::Folder& folder, std::function<bool(std::string_view)> set_names)
    : impl_(std::make_unique<Impl>(
          folder, set_names ? std::move(set_names)
                            : std::function<bool(std::string_view)>(
                                  [](std::string_view n) { return IsSetDataName(n); }))) {
  impl_->names = RecoveryFileNames(folder);
}
SetRepairer::~SetRepairer() = default;

const std::vector<std::string>& SetRepairer::RecoveryFiles() const { return impl_->names; }

std::int64_t SetRepairer::ScanBytes() const {
  std::int64_t bytes = 0;
  for (const os::Folder::Entry& e : impl_->folder.List()) {
    if (e.kind != os::Kind::kFile) continue;
    const bool recovery =
        std::find(impl_->names.begin(), impl_->names.end(), e.name) != impl_->names.end();
    if (!recovery && !impl_->set_names(e.name)) continue;
    if (const std::optional<os::FileState> s = impl_->folder.StateOf(e.name)) bytes += s->size;
  }
  return bytes;
}

const RecoveryCheck& SetRepairer::Scan(Progress& progress, std::int64_t base) {
  Impl& d = *impl_;
  d.check = RecoveryCheck{};
  d.scanned = true;
  if (d.names.empty()) return d.check;
  // The library's count grows as it learns the inputs; ours is the folder's bytes.
  d.report = progress.From(base);
  d.repairer = std::make_unique<par2::Repairer>(d.par, Par2Options([&d](std::int64_t done, std::int64_t) {
                                                  return d.report(done, 0);
                                                }));
  par2::Status status;
  try {
    status = d.repairer->Scan(d.names);
  } catch (const par2::Par2Error& e) {
    throw ProblemError(ProblemOf(e, d.folder));
  }
  if (status == par2::Status::kStopped) throw StopRequested();
  const par2::ScanReport& report = d.repairer->Report();
  d.check.usable = report.set_found;
  d.check.sets_ignored = static_cast<int>(report.sets_ignored);
  for (const par2::FileCheck& f : report.files) {
    if (!d.set_names(f.name)) {
      d.check.ignored.push_back(f.name);
      continue;
    }
    d.rebuild_bytes += static_cast<std::int64_t>(f.length);
    if (f.status == par2::FileStatus::kIntact) continue;
    d.check.broken.push_back(f.name);
    if (f.status == par2::FileStatus::kMissing) d.check.lost.push_back(f.name);
  }
  d.check.repairable = report.Repairable();
  d.check.missing_slices = static_cast<int>(report.missing_slices);
  d.check.recovery_slices = static_cast<int>(report.recovery_slices);
  d.check.pieces_lost = static_cast<int>(d.check.broken.size());
  // In pieces' worth: each recovery piece holds as many slices as a piece.
  const std::uint32_t per_piece =
      std::max<std::uint32_t>(1, report.files.empty() ? 1 : report.files.front().slices);
  d.check.pieces_rebuildable = static_cast<int>(report.recovery_slices / per_piece);
  return d.check;
}

std::vector<std::string> SetRepairer::Rebuild(Progress& progress) {
  Impl& d = *impl_;
  if (!d.scanned || !d.repairer) throw std::logic_error("a rebuild before its scan");
  if (!d.check.repairable) throw ProblemError(NotRepairable(d.folder, d.check));
  if (d.check.broken.empty()) return {};
  d.stage.emplace(WorkingFolder::Create(d.folder, WorkKind::kRepair));
  WorkingFolder& stage = *d.stage;
  d.par.WriteInto(stage.Files());
  const std::int64_t base = progress.Total();
  progress.Grow(2 * d.rebuild_bytes);
  const std::int64_t span = 2 * d.rebuild_bytes;
  d.report = [&progress, base, span](std::int64_t done, std::int64_t total) {
    const double part = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0;
    return progress.At(base + static_cast<std::int64_t>(part * static_cast<double>(span) * 0.5));
  };
  par2::Status status;
  try {
    status = d.repairer->Repair();
  } catch (const par2::Par2Error& e) {
    // The library saw a file read again differ from what it checked: name that file.
    if (e.Kind() == par2::Par2ErrorKind::kInputChanged)
      if (const std::optional<std::string> changed = d.par.Changed())
        throw ProblemError({ProblemCode::kSourceChanged, *changed});
    throw ProblemError(ProblemOf(e, d.folder));
  }
  if (status == par2::Status::kStopped) throw StopRequested();
  if (status == par2::Status::kImpossible) throw ProblemError(NotRepairable(d.folder, d.check));
  std::vector<std::string> rebuilt = d.par.SyncWritten();
  // A file changed by another program meanwhile: what was rebuilt from it is no longer right.
  if (const std::optional<std::string> changed = d.par.Changed())
    throw ProblemError({ProblemCode::kSourceChanged, *changed});

  // Checked once more, as they are on the device, against the record where it is the set's:
  // a rebuilt piece must be the piece the split wrote.
  const std::map<std::string, Hash128> recorded = RecordedHashes(d.folder, stage.Files());
  std::vector<StagedFile> staged;
  std::int64_t done = base + d.rebuild_bytes;
  for (const std::string& name : rebuilt) {
    const Hash128 hash = HashFile(stage.Files(), name, [&](std::int64_t read, std::int64_t) {
      return progress.At(done + read);
    });
    done += stage.Files().StateOf(name)->size;
    const auto it = recorded.find(name);
    if (it != recorded.end() && hash != it->second) {
      Problem p{ProblemCode::kDamagedPiece, d.folder.Shown(name)};
      throw ProblemError(p);
    }
    staged.push_back({name, stage.Files().StateOf(name)->size, hash});
  }
  // In name order, as they are reported; the info file last, as in every commit.
  std::sort(staged.begin(), staged.end(),
            [](const StagedFile& a, const StagedFile& b) { return a.name < b.name; });
  std::stable_partition(staged.begin(), staged.end(),
                        [](const StagedFile& f) { return f.name != kInfoFileName; });
  stage.Commit(staged, {});
  std::sort(rebuilt.begin(), rebuilt.end());
  d.replaced = rebuilt;
  d.repairer.reset();
  d.stage.reset();
  return rebuilt;
}

std::optional<Hash128> SetRepairer::HashRead(const std::string& name) const {
  return impl_->par.HashRead(name);
}

std::optional<std::string> SetRepairer::Changed() const {
  return impl_->par.Changed(impl_->replaced);
}

Problem NotRepairable(const os::Folder& folder, const RecoveryCheck& check) {
  Problem p{ProblemCode::kNotRepairable, folder.Path()};
  if (!check.usable)
    p.reason = "файлы восстановления не описывают файлы этого набора";
  p.need = check.pieces_lost;
  p.have = check.pieces_rebuildable;
  return p;
}

void AddScanNotes(const RecoveryCheck& check, std::vector<Note>& notes) {
  if (!check.ignored.empty()) notes.push_back({Note::Kind::kRecoveryNamesIgnored, check.ignored});
  if (check.sets_ignored > 0)
    notes.push_back({Note::Kind::kRecoverySetsIgnored, {}, check.sets_ignored});
}

void AddBroken(const os::Folder& folder, const RecoveryCheck& check, Outcome& outcome) {
  for (const std::string& name : check.broken) {
    const bool lost = std::find(check.lost.begin(), check.lost.end(), name) != check.lost.end();
    Problem p{lost ? ProblemCode::kMissingPiece : ProblemCode::kDamagedPiece, folder.Shown(name)};
    p.evidence = Evidence::kRecovery;
    outcome.problems.push_back(p);
  }
}

}  // namespace velmo
