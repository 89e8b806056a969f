// The split: cuts one file into numbered pieces with the info file and the verification record
// beside them. Planned on the caller's thread, run anywhere, its outcome shown by the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "message_box.h"
#include "outcome.h"

namespace velmo {

struct SplitInputs {
  std::string source_path;        // lblPath's caption
  std::string size_text;          // txtAmountOfBytes' text
  bool into_named_folder = true;  // optSubDir selected
  std::string folder_name;        // txtSubDir's text, a folder beside the source
  // When not empty, the pieces folder itself (absolute, or relative to the current folder),
  // overriding the two above: the command line's -o.
  std::string folder_path;
};

class SplitJob;

// Reads the inputs and makes every check and refusal; a refusal is shown through `boxes` and
// gives nullopt. Writes nothing. The job holds the pieces folder's lock until it is destroyed.
std::optional<SplitJob> PlanSplit(const SplitInputs& inputs, MessageBoxes& boxes);

class SplitJob {
 public:
  SplitJob(SplitJob&&) noexcept;
  SplitJob& operator=(SplitJob&&) noexcept;
  ~SplitJob();

  std::int64_t TotalBytes() const;  // the source's length
  int PieceCount() const;
  const std::string& PiecesFolder() const;  // ends in the separator

  // Writes the set into a staging folder and moves it into place. Shows nothing and never
  // throws. A failure or a stop leaves nothing of this run behind and any earlier set intact.
  // Runs once.
  Outcome Run(const ProgressFn& progress = {});

  struct Impl;

 private:
  explicit SplitJob(std::unique_ptr<Impl> impl);
  friend std::optional<SplitJob> PlanSplit(const SplitInputs&, MessageBoxes&);
  std::unique_ptr<Impl> impl_;
};

// Plans, runs and shows the outcome on this thread. True when the split completed.
bool Split(const SplitInputs& inputs, MessageBoxes& boxes, const ProgressFn& progress = {});

// The piece size a size text asks for: its leading number, or a decimal number followed right
// away by a unit K, M, G, T (or К, М, Г, Т), optionally with B or Б, in powers of 1024.
double PieceSizeValue(std::string_view size_text);

}  // namespace velmo
