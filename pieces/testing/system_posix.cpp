// The test helpers' system part on POSIX: fork and exec, rlimits, ptys, tmpfs.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <iterator>

#include "system.h"
#include "test_dir.h"

namespace velmo::testing {

namespace {

// An end by SIGINT (2) gives 130, one by SIGKILL (9) gives 137.
int StatusOf(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return -1;
}

// argv for execv: the program, then `args`; points into `all`.
std::vector<char*> Argv(const std::string& program, const std::vector<std::string>& args,
                        std::vector<std::string>& all) {
  all.assign(1, program);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once `all` is complete, since a growing vector would move its strings.
  // The caller must keep `all` alive and unchanged until execv.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Runs the program with its outputs in files; `running` is called with its pid until it ends.
ProgramResult Run(const std::string& program, const std::vector<std::string>& args,
                  const std::string& cwd, std::int64_t file_size_limit,
                  const std::function<void(pid_t)>& running) {
  // Output goes to files rather than pipes, so the child can write any amount without blocking
  // while the parent only waits.
  const TestDir capture;
  const std::string out_path = capture.Path("out"), err_path = capture.Path("err");
  std::vector<std::string> all;
  // Built before the fork, so the child has nothing to allocate before execv.
  std::vector<char*> argv = Argv(program, args, all);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Status 125 means the child's set-up failed, 127 that execv did. _exit keeps the child from
    // running the test program's exit handlers or flushing its copied stdio buffers.
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
        ::dup2(err, 2) < 0 || ::chdir(cwd.c_str()) != 0)
      ::_exit(125);
    // Set between fork and execv: the program inherits the limit and the test process keeps its
    // own. The captured output files count under it too.
    const rlim_t limit = file_size_limit < 0 ? RLIM_INFINITY : static_cast<rlim_t>(file_size_limit);
    const rlimit rl{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int wait_status = 0;
  if (running) {
    // With WNOHANG, waitpid returns 0 while the child still runs, so `running` is called about
    // every 5 ms until the child is reaped.
    while (::waitpid(pid, &wait_status, WNOHANG) == 0) {
      running(pid);
      ::usleep(5000);
    }
  } else {
    ::waitpid(pid, &wait_status, 0);
  }
  return {StatusOf(wait_status), ReadFile(out_path), ReadFile(err_path)};
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, std::int64_t file_size_limit) {
  return Run(program, args, cwd, file_size_limit, {});
}

ProgramResult RunProgramAndInterrupt(const std::string& program,
                                     const std::vector<std::string>& args, const std::string& cwd,
                                     const std::function<bool()>& ready) {
  bool sent = false;
  return Run(program, args, cwd, -1, [&](pid_t pid) {
    // `sent` turns true only when kill succeeds, so a failed attempt is repeated on the next
    // round; after a success `ready` is not asked again.
    if (!sent && ready()) sent = ::kill(pid, SIGINT) == 0;
  });
}

ProgramResult RunProgramOnTerminal(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& cwd, const std::vector<Reply>& replies) {
  std::vector<std::string> all;
  std::vector<char*> argv = Argv(program, args, all);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 200;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(125);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ProgramResult result;
  // Without a child the result keeps its defaults: status -1 and no output.
  if (pid < 0) return result;
  std::size_t next = 0, seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    // The search starts at `seen`, the end of the output when the last reply was typed, so two
    // replies with the same cue need it shown twice.
    if (next < replies.size() && result.out.find(replies[next].cue, seen) != std::string::npos) {
      seen = result.out.size();
      const std::string& keys = replies[next++].keys;
      if (::write(master, keys.data(), keys.size()) < 0) break;
    }
    pollfd p{master, POLLIN, 0};
    // The 100 ms limit brings the loop back to the deadline check even when the child stays
    // silent.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO: the child has closed the terminal
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::kill(pid, SIGKILL);  // only if it outlived the deadline; it is gone otherwise
  int wait_status = 0;
  ::waitpid(pid, &wait_status, 0);
  ::close(master);
  // A program killed at the deadline reports 137.
  result.status = StatusOf(wait_status);
  return result;
}

std::string ProgramBesideThis(const std::string& name) {
  char self[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  const std::string path(self, static_cast<std::size_t>(n));
  // "/build/tests/run" is cut to "/build/tests/" before `name` is added.
  return path.substr(0, path.rfind('/') + 1) + name;
}

// The count includes the descriptor the iterator itself holds on /proc/self/fd, so compare two
// counts rather than rely on one.
std::size_t OpenHandles() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

void SetEnvironment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

bool HasFork() { return true; }

// The result travels as an exit status, which keeps only its low 8 bits: 256 comes back as 0, and
// -1 as 255.
int RunInChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunWithFileSizeLimit(std::int64_t limit, const std::function<int()>& body) {
  return RunInChild([&] {
    ::signal(SIGXFSZ, SIG_DFL);
    // Soft and hard limit are both set, so `body` cannot raise it again without privilege. Only
    // the child is affected.
    const rlimit rl{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    return body();
  });
}

// SIGKILL cannot be caught or ignored. The _exit after it keeps the promise not to return, with
// the same 128 + 9 that StatusOf gives for that signal.
void KillThisProcess() {
  ::raise(SIGKILL);
  ::_exit(137);
}

bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }

bool HasPty() { return true; }

bool MayMount() { return ::geteuid() == 0; }

SmallDisk::SmallDisk(const std::string& at, std::int64_t bytes) : at_(at) {
  const std::string options = "size=" + std::to_string(bytes);
  // A refused mount leaves `mounted_` false, and the destructor then leaves the folder alone.
  mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH takes the mount out of the tree even while files on it are open, where a plain
  // unmount would fail as busy.
  if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
}

}  // namespace velmo::testing
