// How a split, a join or a check ends, as a value the front end shows, and the progress
// callback the long work reports to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "message_box.h"

namespace velmo {

// Called from the thread doing the work with the bytes done so far and the bytes in all;
// returning false asks the work to stop, which then behaves like a failure that shows nothing.
// An empty function reports nowhere.
using ProgressFn = std::function<bool(std::int64_t done, std::int64_t total)>;

enum class OutcomeKind { kDone, kFailed, kCancelled };

struct Outcome {
  OutcomeKind kind = OutcomeKind::kFailed;
  MessageBoxRequest box;  // what to show; a cancelled run shows nothing
  int pieces = 0;         // pieces written by a split, or checked by a check
  std::string path;       // the file a join wrote

  bool Done() const { return kind == OutcomeKind::kDone; }
  bool Cancelled() const { return kind == OutcomeKind::kCancelled; }
};

// The refusal when another split or join works on the same pieces folder.
inline constexpr const char* kFolderBusy =
    "С этим каталогом уже работает Velmo: дождитесь, пока закончится деление или склеивание.";

// Shows the outcome's box, unless the run was cancelled.
void ShowOutcome(const Outcome& outcome, MessageBoxes& boxes);

}  // namespace velmo
