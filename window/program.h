// The program velmo as a whole: its command line, the window with Qt's dialogs, message boxes
// and folder picker, and its end on a request from outside. main() is this and nothing more.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmo {

class frmMain;

// Runs velmo with the arguments after its name `args` (UTF-8) until its window has closed;
// returns the exit status: 128 + the signal's number when a quit signal ended it. argc and argv
// are the process's own, for Qt. `started`, for tests, runs once the window is shown, before
// what the command line names is opened.
int RunVelmo(int argc, char** argv, const std::vector<std::string>& args,
             const std::function<void(frmMain&)>& started = {});

}  // namespace velmo
