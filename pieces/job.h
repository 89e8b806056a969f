// The one road every request takes: plan (open and lock the folder, finish what killed runs
// left there, make every check, collect the questions), confirm, run once, and end as an outcome.
// Split, join, verify and repair keep only what is their own on top of it.
//
//   struct JoinBody : JobBody { Outcome Work(Progress& p) override; ... };
//   return PlanJob<JoinJob>(std::make_unique<JoinBody>(), [&](JoinBody& body) {
//     body.folder = OpenLocked(path, Access::kExclusive, body.notes);   // refusals thrown
//   });
//   ...
//   Outcome outcome = job->Run(progress);
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "copy_engine.h"
#include "platform.h"
#include "problem.h"

namespace velmo {

// A job's progress in bytes, against a total that may grow once a check learns what is to be
// rebuilt. Never reports the whole total before the job has ended: that is said once, after the
// commit.
class Progress {
 public:
  Progress(const ProgressFn& report, std::int64_t total) : report_(report), total_(total) {}

  std::int64_t Total() const { return total_; }
  void Grow(std::int64_t bytes) { total_ += bytes; }
  // Reports `done` bytes; false once asked to stop.
  bool At(std::int64_t done);
  // As At, throwing StopRequested when asked to stop.
  void Check(std::int64_t done) {
    if (!At(done)) throw StopRequested();
  }
  // A report for part of the work that counts from zero, starting at `base` bytes of this job.
  ProgressFn From(std::int64_t base);
  // The end: everything done.
  void Finish();

 private:
  const ProgressFn& report_;
  std::int64_t total_ = 0;
  bool stopped_ = false;
};

// Runs `body`; returns the problem it ended with, nullopt when it ended well. A fault of the
// program itself is kUnexpected, told in full on standard error as well. A stop is rethrown.
template <typename Body>
std::optional<Problem> Guarded(Body&& body) {
  try {
    body();
    return std::nullopt;
  } catch (const StopRequested&) {
    throw;
  } catch (const ProblemError& e) {
    return e.problem();
  } catch (const FileError& e) {
    return Problem::FromError(e);
  } catch (const std::bad_alloc&) {
    return Problem{ProblemCode::kFileSystem, {}, "недостаточно памяти"};
  } catch (const std::exception& e) {
    return Fault(e.what());
  }
}

// What every job keeps beside its own work: its kind, questions and notes, the bytes its run
// counts, and whether it was confirmed and ran.
class JobBody {
 public:
  explicit JobBody(Action action) : action(action) {}
  virtual ~JobBody() = default;
  // The job's own work; what it throws becomes the outcome.
  virtual Outcome Work(Progress& progress) = 0;

  Action action;
  std::vector<Question> questions;
  std::vector<Note> notes;
  std::int64_t total = 0;
  bool confirmed = false;
  bool ran = false;
};

// A planned job, for every front end the same: its questions, confirmed at once, and one run.
class Job {
 public:
  explicit Job(std::unique_ptr<JobBody> body);
  Job(Job&&) noexcept;
  Job& operator=(Job&&) noexcept;
  ~Job();

  // What the front end must confirm before Run, in order.
  const std::vector<Question>& Questions() const { return body_->questions; }
  void ConfirmAll() { body_->confirmed = true; }
  // The bytes the run counts in its progress, as planned.
  std::int64_t TotalBytes() const { return body_->total; }

  // Does the work once, after its questions were confirmed; shows nothing and never throws. A
  // failure or a stop leaves nothing of the run behind. The plan's notes come first in the
  // outcome.
  Outcome Run(const ProgressFn& progress = {});

 protected:
  std::unique_ptr<JobBody> body_;
};

// Plans a job: `plan` fills in `body` or throws what refuses the request; nothing is written but
// what finishing killed runs' leftovers writes.
template <typename J, typename Body, typename Plan>
Planned<J> PlanJob(std::unique_ptr<Body> body, Plan&& plan) {
  std::optional<Problem> problem = Guarded([&] { plan(*body); });
  if (problem) return std::move(*problem);
  return J(std::move(body));
}

// Path text that names a set: its folder, or one of its files (a piece, an info or check file).
struct SetPath {
  std::string folder;
  std::string file;  // empty when the path is the folder
};
// A path to a regular file is split into its folder and its name; any other is a folder's.
SetPath SplitSetPath(const std::string& path);

// Throws kNotAbsolute for path text that is not absolute: the core takes absolute paths only.
void RequireAbsolute(const std::string& path);

enum class Access { kExclusive, kShared };

// A pieces folder open and locked for one job.
struct LockedFolder {
  os::Folder folder;
  os::FolderLock lock;
};

// Takes `folder`'s lock (kFolderBusy when another run holds it). Exclusive: finishes what killed
// runs left there first (notes say what was done, and which working folders were left as they
// are). Shared: writes nothing; an interrupted commit is kInterruptedCommit.
LockedFolder Lock(os::Folder folder, Access access, std::vector<Note>& notes);

// The pieces folder at `path` (absolute path text), open and locked as Lock does; kNoPieces
// when nothing is there.
LockedFolder OpenLocked(const std::string& path, Access access, std::vector<Note>& notes);

// The levels of `folder` (path text ending in a separator) that do not exist yet, outermost
// first; `existing` gets the nearest one that does. A level that exists but is no folder is a
// failure.
std::vector<std::string> MissingLevels(const std::string& folder, std::string& existing);

// Folders a run makes, removed again (while empty) unless the run completed.
class MadeFolders {
 public:
  MadeFolders() = default;
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  ~MadeFolders();
  // Makes each level, each durable in its parent; one made meanwhile by someone else is used as
  // it is, and is not ours to remove.
  void Make(const std::vector<std::string>& levels);
  void Keep() { kept_ = true; }

 private:
  std::vector<std::string> paths_;
  bool kept_ = false;
};

// Refuses (kNoSpace, naming `shown`) when `need` bytes are more than `on` has free.
void CheckSpace(const os::Folder& on, std::int64_t need, const std::string& shown);

// Where the file system of `on` clones and pieces of `piece_size` fall on its blocks, the system
// copies, sharing extents: `copy` says so, and true is returned.
bool ShareExtents(const os::Folder& on, std::int64_t piece_size, CopyOptions& copy);

}  // namespace velmo
