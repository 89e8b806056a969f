// The folder picker: shows the shell's folder browser opened on a start folder.
#pragma once

#include <string>

namespace BrowseForFolerModule {

class ShellLayer;

// The chosen folder's full path, or "" when the user cancels or the choice has no file-system
// path. `start` is the folder to select first, `prompt` the line shown above the tree.
std::string BrowseForFolder(const std::string& start, const std::string& prompt, ShellLayer& shell);

}  // namespace BrowseForFolerModule
