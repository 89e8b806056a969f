// Test helpers that reach the system: other programs run with their outputs captured, and the
// POSIX-only means some tests need (child processes made by fork, a file-size limit, FIFOs,
// mounts). One implementation per system (system_posix.cpp, system_win.cpp). A test that needs
// what the system lacks asks first and skips with the reason these give:
//
//   if (!velmo::testing::HasFork()) GTEST_SKIP() << velmo::testing::kNoFork;
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmo::testing {

// What a finished program left: its exit status and everything it wrote.
struct ProgramResult {
  int status = -1;  // the exit status; on POSIX 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Runs `program` with `args` in the folder `cwd`, standard input empty, standard output and
// error captured, and waits for it. Its files may not grow past `file_size_limit` bytes where
// the system has such limits (negative: no limit). Arguments and paths are UTF-8.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, std::int64_t file_size_limit = -1);

// Runs `program` as RunProgram does and, once `ready` holds (asked every few milliseconds while
// it runs), interrupts it as Ctrl-C would: SIGINT on POSIX; on Windows CTRL_C_EVENT on a hidden
// console of its own, which it shares with nobody else.
ProgramResult RunProgramAndInterrupt(const std::string& program,
                                     const std::vector<std::string>& args, const std::string& cwd,
                                     const std::function<bool()>& ready);

// The path of the program `name` (without ".exe") built into the folder of the running test
// program.
std::string ProgramBesideThis(const std::string& name);

// How many files (descriptors, handles) this process holds open.
std::size_t OpenHandles();

// Sets a variable of the environment that programs started from now on inherit.
void SetEnvironment(const std::string& name, const std::string& value);

// fork(), setrlimit() and the signals that end a process: POSIX only.
bool HasFork();
inline constexpr const char* kNoFork =
    "needs fork() and POSIX resource limits and signals, which Windows does not have";

// Runs `body` in a child process and returns its result, or -1 if it died. Only with HasFork().
int RunInChild(const std::function<int()>& body);
// Runs `body` in a child process whose files may not grow past `limit` bytes. The child keeps
// the system's default for SIGXFSZ, which kills a process that writes past the limit unless
// the code under test turns it into an error. Returns body's result, or -1 if it died. Only
// with HasFork().
int RunWithFileSizeLimit(std::int64_t limit, const std::function<int()>& body);
// Ends this process at once, with no clean-up of any kind, as a kill would.
[[noreturn]] void KillThisProcess();

// A FIFO at `path`; false where the system has none or cannot make it.
bool MakeFifo(const std::string& path);
inline constexpr const char* kNoFifo = "needs a FIFO, which Windows does not have";

// A terminal of its own for a child (a pty): POSIX only.
bool HasPty();
inline constexpr const char* kNoPty =
    "needs a pseudo-terminal to type on (forkpty), which Windows does not have";

// Typed on the terminal once the output shows `cue`.
struct Reply {
  std::string cue;
  std::string keys;
};

// Runs `program` as RunProgram does, but on a new terminal of 24 rows and 200 columns that is
// its standard input, output and error, answering with `replies` in turn; `out` holds
// everything the terminal showed. Ended after two minutes. Only with HasPty().
ProgramResult RunProgramOnTerminal(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& cwd, const std::vector<Reply>& replies = {});

// True when this process may mount file systems.
bool MayMount();

// A memory-backed file system of `bytes` mounted at the existing folder `at` until destroyed;
// mounted() is false where that cannot be done (not root, not Linux).
class SmallDisk {
 public:
  SmallDisk(const std::string& at, std::int64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

}  // namespace velmo::testing
