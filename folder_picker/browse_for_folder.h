// The folder picker: shows the shell's folder browser opened on a start folder.
#pragma once

#include <cstdint>
#include <string>

namespace BrowseForFolerModule {

class ShellLayer;
class BrowserWindow;

// The chosen folder's full path, or "" when the user cancels or the choice has no file-system
// path. `start` is the folder to select first, `prompt` the line shown above the tree.
std::string BrowseForFolder(const std::string& start, const std::string& prompt, ShellLayer& shell);

// The browser's callback. On BFFM_INITIALIZED it asks `window` to select the folder whose
// zero-terminated 8-bit path text `data` points to; other messages are ignored. Returns 0.
int BrowseCallbackProc(BrowserWindow* window, unsigned message, std::intptr_t parameter,
                       const void* data);

}  // namespace BrowseForFolerModule
