// What `velmo` was started with: help, its version, a file or a pieces folder to open, or a
// wrong call.
#pragma once

#include <string>
#include <vector>

namespace velmo {

struct Launch {
  enum class Kind { kWindow, kHelp, kVersion, kWrong };
  Kind kind = Kind::kWindow;
  std::string path;   // kWindow: the file or folder to open; empty for none
  std::string error;  // kWrong: what was wrong, in the window's language
};

// Reads the arguments after the program's name: --help (-h) or --version first, else at most
// one path; "--" ends the options.
Launch ReadLaunch(const std::vector<std::string>& args);

// The --help text.
const char* LaunchHelp();

}  // namespace velmo
