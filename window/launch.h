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

// The system's part of the start (launch_posix.cpp, launch_win.cpp).

// The arguments after the program's name, as UTF-8: from the UTF-16 command line on Windows.
std::vector<std::string> LaunchArguments(int argc, char** argv);

// Standard output and error reach the terminal velmo was started from: a program without a
// console of its own (Windows) attaches to its parent's, unless they lead elsewhere already.
void ReachLaunchTerminal();

// Once the application exists: the window is drawn as on Linux, in Qt's Fusion style (what
// Linux gets where no desktop picks another; Windows would pick its own).
void UseFusionStyle();

}  // namespace velmo
