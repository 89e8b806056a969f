// What the core answers with instead of messages: problems, questions and outcomes as values.
// The front ends turn them into what the user reads through the presenter (presenter.h).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file_error.h"

namespace velmo {

// Called from the thread doing the work with the bytes done so far and the bytes in all (what it
// reads, writes and makes durable); returning false asks the work to stop, which then ends as
// cancelled within a second. An empty function reports nowhere. `done == total` comes only once
// the work is committed. `total` may grow once, when a check first finds what it must rebuild.
using ProgressFn = std::function<bool(std::int64_t done, std::int64_t total)>;

enum class Action { kSplit, kJoin, kVerify, kRepair };

enum class ProblemCode {
  // Refusals of a split's request, before anything is written.
  kSizeNotPositive,
  kNoFolderName,
  kEmptySource,
  kSizeNotBelowLength,
  kTooManyPieces,          // `need`: the least piece size that gives no more than 999
  kTooLargeForFileSystem,  // the folder's file system (FAT) holds no file of `need` bytes;
                           // `have`: the largest piece size whose files all fit
  kOverSource,             // a piece would be written over the source itself
  kNameNotOneLine,         // the source's name holds CR or LF and cannot be the info file's line
  kOwnName,      // a name the set uses for itself (a piece, the info file, the record, ours)
  kNotAbsolute,  // a request's path is not absolute: a caller's mistake
  // Refusals of a join or a check.
  kNoPieces,
  kNoInfoFile,
  kEmptyInfoFile,
  kBadInfoFile,    // not the one short line an info file is: `reason` says what
  kNoName,         // the set records no name for the joined file (GNU split's): one must be given
  kSeveralSets,    // the folder holds several sets, `names` their labels: a piece picks one
  kWholeMismatch,  // the joined file fails the whole file's checksum in `check_file`
  kBadName,        // the recorded name cannot be a file here
  kMissingPiece,   // listed in the record, not in the folder
  kForeignPiece,   // in the folder, not in the record
  kDamagedPiece,   // its hash is not the recorded one
  kBadStructure,   // a set with a record whose pieces break the set's shape
  kBadRecord,      // the record is not of its format, or lists a piece twice
  kInterruptedCommit,  // a split's commit was cut off; the next split or join completes it
  kNotRepairable,      // more pieces lost than recovery can rebuild: `need` against `have`
  kNoRecovery,         // a repair of a set without recovery files
  // Either.
  kFolderBusy,
  kNoSpace,        // `need` bytes against `have` free, before anything is written
  kSourceChanged,  // the source changed while it was read
  kFileSystem,     // the system failed: `error`, `reason`
  kUnexpected,     // a fault of the program itself; `reason` has its detail
};

// Which of the set's checks found a piece damaged or lost.
enum class Evidence {
  kRecord,     // Velmo's record
  kRecovery,   // the recovery files
  kCheckFile,  // another tool's check file, `check_file` (an .sfv, a *sum file, a .crc)
  kNumbering,  // the pieces' numbers: one is missing between the first and the last
};

struct Problem {
  ProblemCode code = ProblemCode::kUnexpected;
  std::string path;    // the file or folder concerned, as the user knows it
  std::string reason;  // kFileSystem: the system's reason; kBadStructure: what breaks; kUnexpected
  ErrorCode error = ErrorCode::kNone;
  int system_code = 0;
  std::int64_t need = 0;  // kNoSpace: bytes needed and free; kNotRepairable: pieces and slices
  std::int64_t have = 0;
  Evidence evidence = Evidence::kRecord;  // kDamagedPiece, kMissingPiece
  std::string check_file;                 // Evidence::kCheckFile, kWholeMismatch
  std::string digest;                     // the checksum's name there: "CRC-32", "SHA-256"
  std::vector<std::string> names;         // kSeveralSets

  static Problem FromError(const FileError& e) {
    return {ProblemCode::kFileSystem, e.path(), e.reason(), e.code(), e.system_code()};
  }
};

// Thrown inside the core where a problem ends the work; caught where it becomes an outcome.
// The core's one error: the platform's FileError becomes one at a job's edge.
class ProblemError : public std::exception {
 public:
  explicit ProblemError(Problem problem) : problem_(std::move(problem)) {}
  const char* what() const noexcept override { return "problem"; }
  const Problem& problem() const { return problem_; }

 private:
  Problem problem_;
};

// A refusal because of what a file is (a folder where a file must be, a name taken): told as
// the system's failure of that kind is.
inline ProblemError FileRefusal(std::string path, ErrorCode code) {
  return ProblemError({ProblemCode::kFileSystem, std::move(path), ReasonText(code), code});
}

// A fault of the program itself: logged with its detail on standard error, and the problem the
// user is told of ("Возникла неизвестная ошибка.").
Problem Fault(const char* detail);

// Thrown where the work is asked to stop, through its progress; it ends as cancelled.
class StopRequested : public std::exception {
 public:
  const char* what() const noexcept override { return "stopped"; }
};

// A confirmation a plan needs before it may run; the front end asks in its own way.
struct Question {
  enum class Kind {
    kReplaceFile,      // join: `path` exists and would be replaced
    kJoinDoubtfulSet,  // join: no usable record and the set breaks its shape (`doubt`)
    kReplaceOtherSet,  // split: the folder holds the set of `other_name`
    kJoinDamaged,      // join, asked after a refusal: join a set with a damaged piece anyway
  };
  Kind kind = Kind::kReplaceFile;
  std::string path;
  std::string other_name;
  bool stale_record = false;  // kJoinDoubtfulSet: a record is there but is another set's
  // kJoinDoubtfulSet: what breaks the set's shape; kJoinDamaged: the damage found.
  std::optional<Problem> doubt;
};

// The same question, as a new plan of the same request asks it again.
inline bool SameQuestion(const Question& a, const Question& b) {
  return a.kind == b.kind && a.path == b.path && a.other_name == b.other_name;
}

// Something worth saying beside a successful outcome.
struct Note {
  enum class Kind {
    kStaleRecordIgnored,  // the record belonged to another set and was not used
    kRepaired,            // pieces rebuilt from recovery: `names`
    kNoRecord,            // a check passed on the set's shape alone
    kCommitCompleted,     // an interrupted commit was finished first
    kCanRepair,           // a check failed, but the recovery files can rebuild what is lost
    kCannotRepair,        // a check failed, and the recovery files are too few: `need`, `have`
    kWorkingFolderLeft,   // working folders not shown to be ours, left as they are: `names`
    kRecoveryNamesIgnored,  // recovery files speak for files not of the set: `names`, ignored
    kRecoverySetsIgnored,   // recovery files describe sets nothing here could be: `need` of them
    kCheckedByRecovery,   // without a record that vouches, the recovery files checked the set
    kRolledBack,          // an interrupted commit was undone first: the earlier set is back
    kJoinedDamaged,       // joined as asked although these pieces (`names`) fail the record
  };
  Kind kind = Kind::kStaleRecordIgnored;
  std::vector<std::string> names;
  std::int64_t need = 0;
  std::int64_t have = 0;
};

enum class OutcomeKind { kDone, kFailed, kCancelled };

// How a split, a join, a check or a repair ended.
struct Outcome {
  Action action = Action::kSplit;
  OutcomeKind kind = OutcomeKind::kFailed;
  std::vector<Problem> problems;  // kFailed: what went wrong, the first the main one
  std::vector<Note> notes;
  int pieces = 0;    // pieces written by a split, joined, or checked
  std::string path;  // the source of a split, the file a join wrote, the folder checked
  std::int64_t bytes = 0;
  // A question the failure leads to (join a damaged set anyway?); Yes makes a new request of
  // the same kind (see the request's Answer).
  std::optional<Question> follow_up;

  bool Done() const { return kind == OutcomeKind::kDone; }
  bool Cancelled() const { return kind == OutcomeKind::kCancelled; }
  const Problem* MainProblem() const { return problems.empty() ? nullptr : &problems.front(); }
  bool Has(ProblemCode code) const {
    for (const Problem& p : problems)
      if (p.code == code) return true;
    return false;
  }
};

// A plan's result: the job, or the problem that refused it.
template <typename Job>
class Planned {
 public:
  Planned(Job job) : job_(std::move(job)) {}
  Planned(Problem problem) : problem_(std::move(problem)) {}
  explicit operator bool() const { return job_.has_value(); }
  Job& operator*() { return *job_; }
  Job* operator->() { return &*job_; }
  const Problem& problem() const { return *problem_; }

 private:
  std::optional<Job> job_;
  std::optional<Problem> problem_;
};

}  // namespace velmo
