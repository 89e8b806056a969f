// Our working folders inside a pieces folder: where a split or a repair stages the files it then
// moves into place, and where a join writes the file it makes. Each carries a journal, and the
// journal is the only thing clean-up goes by; but a folder may come from anyone, so a journal is a
// claim, checked before anything in place is touched. Before the first rename of a commit the
// journal records each staged file's size and hash; the next run finishes or rolls back only
// what the journal and the files agree on. A working folder that fails this is left as it is.
//
//   WorkingFolder stage = WorkingFolder::Create(folder, WorkKind::kSplit);
//   ... write the new set into stage.Files() and make it durable ...
//   stage.Commit(files, earlier);   // journal, renames, the last file last; the rest goes
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hash.h"
#include "platform.h"

namespace velmo {

enum class WorkKind { kSplit, kJoin, kRepair };

// Inside a join's working folder: the file being joined.
inline constexpr std::string_view kJoinPartName = "joined.part";

// A file staged for a commit, as the journal records it. A hash that is not known (nothing was
// hashed) is nullopt; such a file is never taken out of place again by a roll back.
struct StagedFile {
  std::string name;
  std::int64_t size = 0;
  std::optional<Hash128> hash;
};

// One working folder in a pieces folder the caller holds the lock of. Dropped without a commit,
// it removes everything it made.
class WorkingFolder {
 public:
  static WorkingFolder Create(const os::Folder& folder, WorkKind kind);
  WorkingFolder(WorkingFolder&&) noexcept;
  WorkingFolder& operator=(WorkingFolder&&) noexcept;
  ~WorkingFolder();

  // Where the new files are written; its messages name them where they will be.
  const os::Folder& Files() const { return files_; }

  // Split and repair: moves the staged `files` into the folder in this order; the last one makes
  // the new state the folder's (the info file, for a split). The earlier files of those names,
  // and `earlier` (what of the earlier set the new one leaves over), first move into the working
  // folder and go once the commit is durable. The journal is on the device before the first
  // rename, so a crash at any point is rolled back or finished by the next run. On a failure it
  // undoes its renames and throws FileError. A name that holds anything but a regular file is
  // refused before the first rename, as CheckReplaceable refuses it.
  void Commit(const std::vector<StagedFile>& files, const std::vector<std::string>& earlier);

  // Join: the file to write, new and empty; messages name it as `shown`.
  std::shared_ptr<os::File> OpenPart(const std::string& shown);
  // Join: gives the synced part the name `name` in the folder (replacing a file of that name
  // only when `replace`, keeping that file's permissions) and makes that durable. Throws
  // FileError.
  void CommitPart(const std::string& name, bool replace);

 private:
  WorkingFolder(const os::Folder* folder, WorkKind kind, std::string name, os::Folder files);
  void Discard();
  const os::Folder* folder_ = nullptr;
  WorkKind kind_ = WorkKind::kSplit;
  std::string name_;
  os::Folder files_;
};

// What the working folders of a pieces folder hold, and what was done with them.
struct Leftovers {
  int rolled_back = 0;  // interrupted commits undone: the earlier state is back
  int completed = 0;    // commits that had moved every file in, cleaned up
  int removed = 0;      // working folders of runs that never committed, removed
  // A commit was cut off and the next run under the lock rolls it back (Inspect only).
  bool commit_waiting = false;
  // Working folders left exactly as they are: their journal and files do not agree with each
  // other or with the folder, or they hold what is not ours. As the user knows them.
  std::vector<std::string> untrusted;
};

// Finishes what killed runs left in `folder`, whose lock the caller holds: a commit cut off
// before its last file was in place goes back to the earlier state, one that had moved every
// file in is cleaned up, working folders without a commit go, and so do empty ones. Only what
// a working folder's journal and files agree on is moved or removed. Throws FileError.
Leftovers FinishLeftovers(const os::Folder& folder);

// What FinishLeftovers would do, writing nothing.
Leftovers InspectLeftovers(const os::Folder& folder);

// For the fuzz target: whether `text` reads as a journal of ours.
bool IsJournalText(std::string_view text);

// For tests: called after every rename of a commit with the count of renames done.
// Refuses (FileRefusal: kIsFolder, kNotRegular) the first of `names` in `folder` that holds a
// folder, a link or anything else but a regular file: a commit would set it aside into its
// working folder, and what is not a file of a set is nobody's to move. Called where a job plans,
// so the refusal comes before the long work; Commit asks again.
void CheckReplaceable(const os::Folder& folder, const std::vector<std::string>& names);

void SetCommitStepHook(std::function<void(int step)> hook);

}  // namespace velmo
