// The program velmo as a whole: its command line, the window with Qt's dialogs, message boxes
// and folder picker, and its end on a request from outside. main() is this and nothing more.
#pragma once

#include <functional>

namespace velmo {

class frmMain;

// Runs velmo until its window has closed; returns the exit status: 128 + the signal's number
// when a quit signal ended it. `started`, for tests, runs once the window is shown, before
// what the command line names is opened.
int RunVelmo(int argc, char** argv, const std::function<void(frmMain&)>& started = {});

}  // namespace velmo
