// The join: recreates a split file from its pieces folder, checking every piece against the
// set's record. The window holds the state and forwards its events here; the questions and
// refusals come before the long work, the outcome after it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "message_box.h"
#include "outcome.h"

namespace velmo {

struct JoinState {
  std::string JoinDir;      // the folder being joined; gets a trailing separator once it starts
  bool JoinByDrop = false;  // the next request comes from a drop and asks for no folder
};

// The folder picker: (start folder, prompt) -> chosen folder, or "" when cancelled.
using BrowseForFolderFn = std::function<std::string(const std::string&, const std::string&)>;

inline constexpr const char* kJoinPrompt = "Выберите директорию";

class JoinJob;

// The click of "Склеить" up to the long work: asks for a folder unless a drop supplied it,
// makes every check and asks every question through `boxes`. nullopt when the request ended
// there (cancelled, refused, or a question answered No). Never throws.
std::optional<JoinJob> PlanJoinRequest(JoinState& state, const BrowseForFolderFn& browse,
                                       const std::string& start, MessageBoxes& boxes);

// A drop onto "Склеить": the first dropped item is the folder. As PlanJoinRequest.
std::optional<JoinJob> PlanJoinDrop(JoinState& state, const std::vector<std::string>& dropped,
                                    const BrowseForFolderFn& browse, const std::string& start,
                                    MessageBoxes& boxes);

// A folder named directly (the command line): the checks and questions of a picked folder.
std::optional<JoinJob> PlanJoinFolder(const std::string& folder, MessageBoxes& boxes);

// After the work: a completed join ends the dropped state.
void FinishJoin(JoinState& state, const Outcome& outcome);

class JoinJob {
 public:
  JoinJob(JoinJob&&) noexcept;
  JoinJob& operator=(JoinJob&&) noexcept;
  ~JoinJob();

  std::int64_t TotalBytes() const;        // the pieces' bytes in all
  const std::string& TargetPath() const;  // the file the join writes

  // Copies the pieces into a temporary file, checking each against the record, and gives it
  // the recorded name only when all is well. Shows nothing and never throws. A failure or a
  // stop leaves nothing of this run behind. Runs once.
  Outcome Run(const ProgressFn& progress = {});

  struct Impl;

 private:
  explicit JoinJob(std::unique_ptr<Impl> impl);
  friend struct JoinPlanner;
  std::unique_ptr<Impl> impl_;
};

// Plan, run, show and finish on this thread. Return true when a join completed.
bool JoinRequest(JoinState& state, const BrowseForFolderFn& browse, const std::string& start,
                 MessageBoxes& boxes);
bool JoinDrop(JoinState& state, const std::vector<std::string>& dropped,
              const BrowseForFolderFn& browse, const std::string& start, MessageBoxes& boxes);

// Checks the set in `folder` without writing anything: with a record, the piece list and every
// piece's hash; without one, the structure every set of the format has. Names what is wrong.
// Never throws.
Outcome VerifySet(const std::string& folder, const ProgressFn& progress = {});

}  // namespace velmo
