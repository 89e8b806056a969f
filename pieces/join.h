// The join: recreates a split file from its pieces folder. The window holds the state and
// forwards its events here.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "message_box.h"

namespace velmo {

struct JoinState {
  std::string JoinDir;      // the folder being joined; gets a trailing separator once it starts
  bool JoinByDrop = false;  // the next request comes from a drop and asks for no folder
};

// The folder picker: (start folder, prompt) -> chosen folder, or "" when cancelled.
using BrowseForFolderFn = std::function<std::string(const std::string&, const std::string&)>;

inline constexpr const char* kJoinPrompt = "Выберите директорию";

// The click of "Склеить": asks for a folder unless a drop supplied it, then joins.
// Returns true when a join completed. Never throws.
bool JoinRequest(JoinState& state, const BrowseForFolderFn& browse, const std::string& start,
                 MessageBoxes& boxes);

// A drop onto "Склеить": the first dropped item is the folder. Returns true when a join
// completed. Never throws.
bool JoinDrop(JoinState& state, const std::vector<std::string>& dropped,
              const BrowseForFolderFn& browse, const std::string& start, MessageBoxes& boxes);

}  // namespace velmo
