/*
 * Runs planned work once and turns what it throws into an Outcome, and supplies steps that plans
 * share: opening and locking a folder, dealing with leftovers, making missing folders, checking
 * free space. A plan fills a JobBody, its questions are confirmed, then Run hands Work a Progress
 * that relays byte counts to the caller's callback. The helpers refuse by throwing, and Guarded
 * turns a ProblemError or FileError into a Problem.
 */
#include "job.h"

#include <algorithm>

#include "path_parts.h"
#include "piece_set.h"
#include "working_folder.h"

namespace velmo {

// A stop is sticky: once the callback returns false, it is not called again. With a total of 100,
// a count of 100 is shown as 99.
bool Progress::At(std::int64_t done) {
  if (stopped_) return false;
  if (!report_) return true;
  // The whole is said only at the end, once the commit is done.
  const std::int64_t shown =
      std::clamp<std::int64_t>(done, 0, std::max<std::int64_t>(total_ - 1, 0));
  if (!report_(shown, total_)) stopped_ = true;
  return !stopped_;
}

ProgressFn Progress::From(std::int64_t base) {
  // The job's own total is used, so the part's is ignored. The callback holds `this` and must not
  // outlive the Progress.
  return [this, base](std::int64_t done, std::int64_t) { return At(base + done); };
}

void Progress::Finish() {
  if (report_ && !stopped_) report_(total_, total_);
}

Problem Fault(const char* detail) {
  std::fprintf(stderr, "velmo: внутренняя ошибка: %s\n", detail);
  return {ProblemCode::kUnexpected, {}, detail};
}

Job::Job(std::unique_ptr<JobBody> body) : body_(std::move(body)) {}
Job::Job(Job&&) noexcept = default;
Job& Job::operator=(Job&&) noexcept = default;
Job::~Job() = default;

Outcome Job::Run(const ProgressFn& report) {
  JobBody& body = *body_;
  Outcome outcome;
  try {
    // Thrown inside the outer try, so misuse comes back as a kUnexpected problem and not as an
    // exception.
    if (body.ran) throw std::logic_error("a job runs once");
    body.ran = true;
    if (!body.questions.empty() && !body.confirmed)
      throw std::logic_error("a job ran without its questions confirmed");
    os::IgnoreFileSizeSignal();
    Progress progress(report, body.total);
    // If Work throws, this assignment never happens and its partial outcome is lost; notes it put
    // in `body.notes` survive.
    std::optional<Problem> problem = Guarded([&] { outcome = body.Work(progress); });
    if (problem) {
      outcome.kind = OutcomeKind::kFailed;
      outcome.problems.insert(outcome.problems.begin(), std::move(*problem));
    } else if (outcome.Done()) {
      progress.Finish();
    }
  } catch (const StopRequested&) {
    outcome = Outcome{};
    outcome.kind = OutcomeKind::kCancelled;
  } catch (const std::exception& e) {
    outcome = Outcome{};
    outcome.problems = {Fault(e.what())};
  }
  // Set after the handlers, since they replace the whole outcome.
  outcome.action = body.action;
  outcome.notes.insert(outcome.notes.begin(), body.notes.begin(), body.notes.end());
  return outcome;
}

SetPath SplitSetPath(const std::string& path) {
  if (os::KindOf(path) != os::Kind::kFile) return {path, {}};
  const std::string folder = FolderOfPath(path);
  return {folder.empty() ? std::string(1, kSep) : folder, NameInPath(path)};
}

void RequireAbsolute(const std::string& path) {
  if (!os::IsAbsolute(path)) throw ProblemError({ProblemCode::kNotAbsolute, path});
}

LockedFolder Lock(os::Folder folder, Access access, std::vector<Note>& notes) {
  LockedFolder locked;
  // The lock comes before the leftovers are looked at, so a live run's working files are not taken
  // for a killed run's.
  locked.lock = folder.TryLock(access == Access::kExclusive);
  if (!locked.lock.Held()) throw ProblemError({ProblemCode::kFolderBusy, folder.Path()});
  const Leftovers left =
      access == Access::kExclusive ? FinishLeftovers(folder) : InspectLeftovers(folder);
  if (left.commit_waiting) throw ProblemError({ProblemCode::kInterruptedCommit, folder.Path()});
  if (left.completed > 0) notes.push_back({Note::Kind::kCommitCompleted});
  if (left.rolled_back > 0) notes.push_back({Note::Kind::kRolledBack});
  if (!left.untrusted.empty()) notes.push_back({Note::Kind::kWorkingFolderLeft, left.untrusted});
  locked.folder = std::move(folder);
  return locked;
}

LockedFolder OpenLocked(const std::string& path, Access access, std::vector<Note>& notes) {
  RequireAbsolute(path);
  std::optional<os::Folder> folder = OpenPiecesFolder(WithSep(path));
  if (!folder) throw ProblemError({ProblemCode::kNoPieces, WithSep(path)});
  return Lock(std::move(*folder), access, notes);
}

namespace {

std::string WithoutSep(std::string folder) {
  while (folder.size() > 1 && folder.back() == kSep) folder.pop_back();
  return folder;
}

}  // namespace

std::vector<std::string> MissingLevels(const std::string& folder, std::string& existing) {
  std::vector<std::string> missing;
  // With only "/a" existing, "/a/b/c/" gives "/a/b", "/a/b/c", and `existing` is "/a".
  for (std::string level = WithoutSep(folder);;) {
    const os::Kind kind = os::KindOf(level);
    if (kind == os::Kind::kFolder) {
      existing = level;
      break;
    }
    if (kind != os::Kind::kNone) throw FileRefusal(level, ErrorCode::kNotFolder);
    missing.insert(missing.begin(), level);
    const std::string parent = FolderOfPath(level);
    // Without this stop at the top, the climb would never end.
    if (parent.empty() || parent == level) {
      existing = std::string(1, kSep);
      break;
    }
    level = parent;
  }
  return missing;
}

MadeFolders::~MadeFolders() {
  if (kept_) return;
  // Innermost first, as a parent is empty only once its child is gone. Failures are swallowed
  // because a destructor must not throw.
  for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) {
    try {
      os::Folder::Open(FolderOfPath(*it) + kSep).RemoveEmptyFolder(NameInPath(*it));
    } catch (const FileError&) {
    }
  }
}

void MadeFolders::Make(const std::vector<std::string>& levels) {
  for (const std::string& level : levels) {
    const os::Folder parent = os::Folder::Open(WithSep(FolderOfPath(level)));
    try {
      parent.CreateFolder(NameInPath(level));
    } catch (const FileError& e) {
      if (e.code() == ErrorCode::kExists && os::KindOf(level) == os::Kind::kFolder) continue;
      throw;
    }
    // Recorded before Sync, so a folder whose Sync throws is still removed.
    paths_.push_back(level);
    parent.Sync();
  }
}

void CheckSpace(const os::Folder& on, std::int64_t need, const std::string& shown) {
  const std::int64_t have = on.FreeBytes();
  if (need <= have) return;
  Problem p{ProblemCode::kNoSpace, shown};
  p.need = need;
  p.have = have;
  throw ProblemError(p);
}

bool ShareExtents(const os::Folder& on, std::int64_t piece_size, CopyOptions& copy) {
  const std::int64_t block = on.BlockBytes();
  // The test for a positive block also guards the modulo. With 4096-byte blocks, pieces of 1048576
  // bytes qualify and pieces of 1000000 do not.
  const bool clones = on.Clones() && block > 0 && piece_size % block == 0;
  if (clones && copy.method == CopyMethod::kRing) {
    copy.method = CopyMethod::kKernel;
    copy.shares_extents = true;
  }
  // Can be true with `copy` unchanged, when its method was not kRing.
  return clones;
}

}  // namespace velmo
