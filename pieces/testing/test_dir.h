// Test helpers: a temporary folder removed afterwards, small file utilities, and child
// processes, one with a file-size limit for real write failures (tests run as root, so
// permission bits stop nothing).
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

#include "code_page.h"

namespace velmo::testing {

class TestDir {
 public:
  // Under `base`, the system's temporary folder by default.
  explicit TestDir(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
    std::string tmpl = (base / "velmo-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TestDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  // The folder's path text, or that of `name` inside it.
  std::string Path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + kSep + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that differ from position to position, so a misplaced slice shows.
inline std::string Pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return s;
}

// Everything under `folder`, dot names included: relative path -> content ("<dir>" for folders).
// Two equal snapshots mean the folder is unchanged byte for byte.
inline std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string rel = std::filesystem::relative(e.path(), folder).string();
    files[rel] = e.is_directory() ? "<dir>" : ReadFile(e.path().string());
  }
  return files;
}

// Runs `body` in a child process and returns its result, or -1 if it died.
inline int RunInChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `body` in a child process whose files may not grow past `limit` bytes. The child keeps
// the system's default for SIGXFSZ, which kills a process that writes past the limit unless
// the code under test turns it into an error. Returns body's result, or -1 if it died.
inline int RunWithFileSizeLimit(rlim_t limit, const std::function<int()>& body) {
  return RunInChild([&] {
    ::signal(SIGXFSZ, SIG_DFL);
    rlimit rl{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    return body();
  });
}

}  // namespace velmo::testing
