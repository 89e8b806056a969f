// What velmo-cli needs of the terminal it runs on, one implementation per system
// (terminal_posix.cpp, terminal_win.cpp): its arguments, the requests to stop, whether its
// input and error are a terminal, its text in and out, and a line typed there. All text is
// UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::console {

// The program's arguments, its name first: argv as given on POSIX, the UTF-16 command line on
// Windows.
std::vector<std::string> Arguments(int argc, char** argv);

enum class Stream { kOutput, kError };

// Writes UTF-8 text to standard output or error: to a Windows console as its characters, so it
// reads right whatever the console's code page; to a file or a pipe as the bytes (with CR LF
// on Windows). "ESC [K" erases the rest of the line on a console too. False when it could not
// be written.
bool Write(Stream stream, std::string_view text);

// From now on a request to end (Ctrl-C, Ctrl-Break, SIGTERM, SIGHUP, the console window
// closed, logoff, shutdown) calls `on_stop`, which may only set a lock-free atomic flag,
// instead of ending the program; a second Ctrl-C ends it. Where the system ends the program
// once it has been told (a closed console), it waits for the program to end on its own first.
void CatchStopRequests(void (*on_stop)());

// Whether standard input, or standard error, is a terminal (a console on Windows), not a
// file, a pipe or a device.
bool InputIsTerminal();
bool ErrorIsTerminal();

// The width of the terminal standard error shows on, in characters; 0 when unknown.
int ErrorColumns();

// What is typed on the terminal standard input is, up to the line's end (not included) or the
// input's; nullopt once `stopped` says so.
std::optional<std::string> ReadLine(bool (*stopped)());

}  // namespace velmo::console
