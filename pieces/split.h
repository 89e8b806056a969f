// The split: cuts one file into numbered pieces and writes the info file beside them.
#pragma once

#include <string>

#include "message_box.h"

namespace velmo {

struct SplitInputs {
  std::string source_path;        // lblPath's caption
  std::string size_text;          // txtAmountOfBytes' text
  bool into_named_folder = true;  // optSubDir selected
  std::string folder_name;        // txtSubDir's text
};

// Runs the split and reports its outcome, refusal or failure through `boxes`. Returns true
// only when the split completed (the window then sets its status line). Never throws.
bool Split(const SplitInputs& inputs, MessageBoxes& boxes);

}  // namespace velmo
