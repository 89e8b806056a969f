// Our working folders inside a pieces folder, and how a staged set takes the place of an
// earlier one. A working folder carries a journal of a fixed format; that journal is the only
// mark clean-up trusts: a file or folder that merely has one of our names is never touched.
//
//   SplitStage stage = SplitStage::Create(folder);   // .velmo-split-XXXXXXXX/journal
//   ... write the new set into stage.Files() and make it durable ...
//   stage.Commit(names);  // journal, renames, the info file last; earlier files go with it
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform.h"

namespace velmo {

inline constexpr std::string_view kSplitStagePrefix = ".velmo-split-";
inline constexpr std::string_view kJoinStagePrefix = ".velmo-join-";
// Inside a join's working folder: the file being joined.
inline constexpr std::string_view kJoinPartName = "joined.part";

// A split's staging folder in a pieces folder the caller holds the lock of. Dropped without a
// commit, it removes everything it made.
class SplitStage {
 public:
  // A repair's stage commits only the files it rebuilt, and a crash always completes it: what
  // it moves in was checked already.
  static SplitStage Create(const os::Folder& folder, bool repair = false);
  SplitStage(SplitStage&&) noexcept;
  SplitStage& operator=(SplitStage&&) noexcept;
  ~SplitStage();

  // Where the new set is written; its messages name the files where they will be.
  const os::Folder& Files() const { return files_; }

  // Moves the staged files `names` (in this order; the info file last) into the folder. The
  // earlier files of those names, and `earlier` (what of the earlier set the new one does not
  // replace), move into the stage first and go when the commit is durable. The journal is on
  // the device before the first rename, so a crash at any point rolls back or forward. On a
  // failure it undoes its renames and throws FileError.
  void Commit(const std::vector<std::string>& names, const std::vector<std::string>& earlier);

 private:
  SplitStage(const os::Folder* folder, std::string name, os::Folder files, bool repair);
  void Discard();
  const os::Folder* folder_ = nullptr;
  std::string name_;
  os::Folder files_;
  bool repair_ = false;
};

// A join's working folder with the file being joined, in the folder the joined file goes to.
class JoinStage {
 public:
  static JoinStage Create(const os::Folder& folder);
  JoinStage(JoinStage&&) noexcept;
  JoinStage& operator=(JoinStage&&) noexcept;
  ~JoinStage();

  // The file to write, new and empty; messages name it as `shown`.
  std::shared_ptr<os::File> OpenPart(const std::string& shown);
  // Gives the synced part its name in the folder (replacing a file of that name only when
  // `replace`) and makes that durable. Throws FileError.
  void Commit(const std::string& name, bool replace);

 private:
  JoinStage(const os::Folder* folder, std::string name, os::Folder files);
  void Discard();
  const os::Folder* folder_ = nullptr;
  std::string name_;
  os::Folder files_;
};

// What RecoverFolder did.
struct Recovery {
  int rolled_back = 0;  // interrupted commits undone: the earlier set is back
  int completed = 0;    // commits that had reached the info file, finished
  int removed = 0;      // working folders of killed runs removed
};

// Finishes what killed runs left in `folder`, whose lock the caller holds: a commit cut off
// before the new info file was in place goes back to the earlier set, one cut off after it is
// finished; working folders without a commit go. Only folders carrying our journal are
// touched, and in them only the names it lists or that the set uses. Throws FileError.
Recovery RecoverFolder(const os::Folder& folder);

// True when a split's commit was cut off in `folder` before its info file was in place, so the
// folder holds neither set whole until the next split or join finishes it. Writes nothing.
bool CommitWaiting(const os::Folder& folder);

// For tests: called after every rename of a commit with the count of renames done.
void SetCommitStepHook(std::function<void(int step)> hook);

}  // namespace velmo
