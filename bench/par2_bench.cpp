// Measures the PAR 2.0 recovery code: the encoder alone (inputs in memory, outputs discarded)
// for 100 pieces + 10 and 999 pieces + 100 on all threads and on one; our repair of 10 lost
// pieces of 100 against `par2 repair`; our writing of the same set's files against
// `par2 create` of the same layout; the peak resident memory of a large set.
//
//   par2_bench [--pairs N] [--size SIZE] [--only TEXT] FOLDER     e.g. par2_bench /var/tmp/pb
//   par2_bench rss PIECES PIECE_SIZE RECOVERY                     peak RSS, generated inputs
//
// Every comparison runs its two commands in ABBA order with no pause, each run in its own
// process, and reports the medians and the median of the per-pair time ratios; the first one
// times the encoder against itself, to show the method's noise (see design.md, "Measuring
// speed here").
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gf16_kernels.h"
#include "par2.h"

namespace fs = std::filesystem;
using namespace velmo::par2;

namespace {

// Seconds on the steady clock, whose zero point means nothing: only the difference of two calls
// counts, and a change of the system's time cannot distort it.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A decimal number with an optional binary suffix: "1.5M" gives 1572864, and a bare number is
// bytes. Only the first character after the number is looked at, so at most one factor applies,
// and text without a number gives 0.
std::uint64_t ParseSize(const std::string& s) {
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (*end == 'G' || *end == 'g') v *= 1 << 30;
  if (*end == 'M' || *end == 'm') v *= 1 << 20;
  if (*end == 'K' || *end == 'k') v *= 1 << 10;
  return static_cast<std::uint64_t>(v);
}

// Takes its own copy, so the sort leaves the caller's run order alone. It needs at least one
// value; an even count gives the mean of the middle two, so 1, 2, 4, 10 gives 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The same seed and length always give the same bytes, so each run works on identical data. The
// multiplication spreads small neighbouring seeds, such as 1 and 2, over distant starting states.
void Fill(std::uint8_t* p, std::size_t n, std::uint64_t seed) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 88172645463325252ull;
  for (std::size_t i = 0; i < n; i += 8) {  // xorshift: nothing a cache or a file system can share
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The last step copies only what is left: for n = 12, the second step starts at 8 and copies 4
    // bytes, not 8.
    std::memcpy(p + i, &x, std::min<std::size_t>(8, n - i));
  }
}

// ---- Folders for the measurements

class FdSource : public Source {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  ~FdSource() override { close(fd_); }
  // This moves the descriptor's file position, which does no harm because ReadAt passes its own
  // offset to pread.
  std::uint64_t Length() override { return static_cast<std::uint64_t>(lseek(fd_, 0, SEEK_END)); }
  // Fills all n bytes or throws. pread may return fewer bytes than asked, so the loop goes on from
  // where it stopped; a return of 0, the end of the file, counts as a failure too, or the loop
  // would never end.
  void ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    for (std::size_t done = 0; done < n;) {
      const ssize_t r = pread(fd_, static_cast<char*>(buffer) + done, n - done,
                              static_cast<off_t>(offset + done));
      if (r <= 0) throw std::runtime_error("read failed");
      done += static_cast<std::size_t>(r);
    }
  }

 private:
  int fd_;
};

// Owns its descriptor and closes it when destroyed, as FdSource does.
class FdSink : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  ~FdSink() override { close(fd_); }
  void WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    for (std::size_t done = 0; done < n;) {
      const ssize_t r = pwrite(fd_, static_cast<const char*>(data) + done, n - done,
                               static_cast<off_t>(offset + done));
      if (r <= 0) throw std::runtime_error("write failed");
      done += static_cast<std::size_t>(r);
    }
  }
  void ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    // The temporary FdSource closes the descriptor it is given at the end of this statement, so it
    // gets a duplicate; handing it fd_ itself would leave this sink with a closed descriptor.
    FdSource(dup(fd_)).ReadAt(offset, buffer, n);
  }

 private:
  int fd_;
};

// Reads from `dir`, writes into `write_dir`.
class DirFolder : public Folder {
 public:
  // The two folders may be the same, as for a create. A repair keeps them apart, so that the
  // truncation in OpenWrite cannot hit a file that is still being read.
  DirFolder(std::string dir, std::string write_dir) : dir_(dir), write_dir_(write_dir) {}
  // A file that cannot be opened gives null, not an exception: in a repair, lost pieces are
  // expected. OpenWrite throws instead, since a failed creation leaves nothing to go on with.
  std::unique_ptr<Source> OpenRead(const std::string& name) override {
    const int fd = open((dir_ + "/" + name).c_str(), O_RDONLY);
    return fd < 0 ? nullptr : std::make_unique<FdSource>(fd);
  }
  std::unique_ptr<Sink> OpenWrite(const std::string& name) override {
    // Opened for reading as well as writing, because FdSink::ReadAt reads back through the same
    // open file.
    const int fd = open((write_dir_ + "/" + name).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + name);
    return std::make_unique<FdSink>(fd);
  }

 private:
  std::string dir_, write_dir_;
};

// Inputs held in memory, or made up as they are read; outputs thrown away.
class MemoryFolder : public Folder {
 public:
  // With generate off, every input is filled here, before any timing starts. With it on, only
  // lengths and seeds are kept, so the inputs add nothing to the peak memory being measured. Seeds
  // start at 1 and differ per file, so no two inputs share their content.
  MemoryFolder(const std::vector<InputFile>& files, bool generate) : generate_(generate) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      lengths_[files[i].name] = files[i].length;
      seeds_[files[i].name] = i + 1;
      if (!generate) {
        auto& data = data_[files[i].name];
        data.resize(files[i].length);
        Fill(data.data(), data.size(), i + 1);
      }
    }
  }
  std::unique_ptr<Source> OpenRead(const std::string& name) override {
    if (!lengths_.count(name)) return nullptr;
    // The source points into data_ without copying it, so the folder must outlive its sources. The
    // check above lets only known names through, so these lookups with [] find existing entries
    // and never add one.
    return std::make_unique<MemSource>(generate_ ? nullptr : &data_[name], lengths_[name],
                                       seeds_[name]);
  }
  std::unique_ptr<Sink> OpenWrite(const std::string&) override {
    return std::make_unique<NullSink>();
  }

 private:
  class MemSource : public Source {
   public:
    MemSource(const std::vector<std::uint8_t>* data, std::uint64_t length, std::uint64_t seed)
        : data_(data), length_(length), seed_(seed) {}
    std::uint64_t Length() override { return length_; }
    // Made-up bytes are seeded by the file and by the offset at which this read starts. The same
    // read repeated gives the same bytes, but a read starting elsewhere in the same range gives
    // others, so such content serves for measuring, not for checking a result.
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
      if (data_)
        std::memcpy(buffer, data_->data() + offset, n);
      else
        Fill(static_cast<std::uint8_t*>(buffer), n, seed_ * 1000003 + offset);
    }

   private:
    const std::vector<std::uint8_t>* data_;
    std::uint64_t length_, seed_;
  };
  class NullSink : public Sink {
   public:
    void WriteAt(std::uint64_t, const void*, std::size_t) override {}
    // Nothing written was kept, so reading back gives zeros; the buffer is still filled, so the
    // caller never sees uninitialised memory.
    void ReadAt(std::uint64_t, void* buffer, std::size_t n) override { std::memset(buffer, 0, n); }
  };

  bool generate_;
  std::map<std::string, std::uint64_t> lengths_, seeds_;
  std::map<std::string, std::vector<std::uint8_t>> data_;
};

// The layout of a split set without its content: 100 pieces give 102 files, 001.div to 100.div and
// then the two small ones. CreateOnDisk sorts into the same order, pieces first.
std::vector<InputFile> SetFiles(int pieces, std::uint64_t piece_size) {
  std::vector<InputFile> files;
  for (int i = 1; i <= pieces; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.div", i);
    files.push_back({name, piece_size});
  }
  // 12 is the length of the text MakeSetOnDisk writes to this file, "source.bin" with its CR and
  // LF.
  files.push_back({"fileinfo.inf", 12});
  files.push_back({"fileinfo.xxh128", static_cast<std::uint64_t>(pieces + 1) * 43});
  return files;
}

// ---- Child modes: each prints the seconds of its timed part on standard output.

int EncodeInMemory(int pieces, std::uint64_t piece_size, std::uint32_t recovery, unsigned threads,
                   const std::string& kernel) {
  const auto files = SetFiles(pieces, piece_size);
  MemoryFolder folder(files, false);
  Options options;
  options.threads = threads;
  // An empty name leaves the default kernel in place. A name that KernelNamed does not know ends
  // the child with a status other than 0, which makes the parent stop instead of reporting another
  // kernel's time under this label.
  if (!kernel.empty() && !(options.kernel = KernelNamed(kernel.c_str()))) return 3;
  // Planned before the clock starts, so the time covers WriteRecovery alone.
  const Plan plan = PlanRecovery(files, recovery, piece_size);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);  // the inputs are in memory by now
  const double t = Now();
  if (WriteRecovery(plan, folder, options) != Status::kDone) return 1;
  // Spawn reads these two numbers back in this order: the seconds, then the peak memory in KiB
  // from before the timed part. The parent subtracts the second from the whole run's peak to leave
  // out the inputs.
  std::printf("%.6f %ld\n", Now() - t, before.ru_maxrss);
  return 0;
}

// Bare file names, because DirFolder puts the folder in front itself. They come in directory
// order, which is not sorted.
std::vector<std::string> Par2Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".par2") names.push_back(e.path().filename().string());
  return names;
}

// Everything in the folder but .par2 files counts as input, so recovery files from an earlier run
// are not protected in their turn.
int CreateOnDisk(const std::string& dir, std::uint64_t piece_size, std::uint32_t recovery) {
  std::vector<InputFile> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() != ".par2")
      files.push_back({e.path().filename().string(), fs::file_size(e.path())});
  // Directory order is arbitrary, so the order is fixed here: pieces before all other files, then
  // by name within each group. With b.div and a.inf, b.div comes first although its name sorts
  // later.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    const bool da = a.name.ends_with(".div"), db = b.name.ends_with(".div");
    return da != db ? da : a.name < b.name;
  });
  DirFolder folder(dir, dir);
  return WriteRecovery(PlanRecovery(files, recovery, piece_size), folder) == Status::kDone ? 0 : 1;
}

int RepairOnDisk(const std::string& dir) {
  // Staging lies inside the set's folder, so the renames below stay within one file system and
  // move no data.
  const std::string staging = dir + "/.staging";
  fs::create_directories(staging);
  DirFolder folder(dir, staging);
  Repairer repairer(folder);
  // The scan has to come first: it tells the repairer which recovery files there are.
  if (repairer.Scan(Par2Names(dir)) != Status::kDone) return 1;
  if (repairer.Repair() != Status::kDone) return 1;
  // Reached only after the whole repair succeeded, so a failed one puts no half-written piece
  // among the good ones; it leaves the staging folder behind instead.
  for (const auto& e : fs::directory_iterator(staging))
    fs::rename(e.path(), fs::path(dir) / e.path().filename());
  // This removes a folder only when it is empty, which it is once every file has been moved out.
  fs::remove(staging);
  return 0;
}

// Runs in the process the user started, not in a child. The inputs are made up during the
// encoding, so the time and GB/s printed include that work and are not comparable with those of
// the encode mode.
int PeakRss(int pieces, std::uint64_t piece_size, std::uint32_t recovery) {
  const auto files = SetFiles(pieces, piece_size);
  MemoryFolder folder(files, true);
  const Plan plan = PlanRecovery(files, recovery, piece_size);
  Options options;
  double last = Now();
  // Prints at most once in 10 seconds, and to standard error, so that standard output holds just
  // the result line.
  options.progress = [&](std::uint64_t done, std::uint64_t total) {
    if (Now() - last > 10) {
      rusage u{};
      getrusage(RUSAGE_SELF, &u);
      std::fprintf(stderr, "  %.1f%%, peak RSS so far %.1f MiB\n", 100.0 * done / total,
                   u.ru_maxrss / 1024.0);
      last = Now();
    }
    return true;
  };
  const double t = Now();
  if (WriteRecovery(plan, folder, options) != Status::kDone) return 1;
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("%d pieces of %s bytes + %u recovery: peak RSS %.1f MiB, %.1f s, %.2f GB/s\n", pieces,
              std::to_string(piece_size).c_str(), recovery, u.ru_maxrss / 1024.0, Now() - t,
              static_cast<double>(pieces) * piece_size / (Now() - t) / 1e9);
  return 0;
}

// ---- The parent: ABBA pairs of child runs

std::string self_path;

struct Run {
  double seconds = 0;  // as the child measured it, or its wall time
  long max_rss_kib = 0;
  long base_rss_kib = 0;  // the child's before its timed part, when it tells
};

// With child_times, the child's standard output is read for its own figures; otherwise it is
// discarded and the wall time from before the fork to the child's end counts, process start
// included. Any failure ends the whole benchmark, since the time of a failed run would spoil the
// medians.
Run Spawn(const std::vector<std::string>& args, bool child_times) {
  int pipe_fd[2];
  if (pipe(pipe_fd) != 0) std::exit(1);
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which must stay unchanged until the exec; execvp
  // itself does not modify them.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const double start = Now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fd[1], 1);
    close(pipe_fd[0]);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (!child_times) dup2(null_fd, 1);
    dup2(null_fd, 2);
    execvp(argv[0], argv.data());
    // Reached only if the exec failed. _exit skips the exit handlers and the flush of buffers
    // copied from the parent, which would otherwise print pending output twice.
    _exit(127);
  }
  // The parent must close its own writing end: read reports the end only when no writer is left,
  // so the loop below would otherwise wait for ever.
  close(pipe_fd[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(pipe_fd[0], buf, sizeof buf)) > 0;) out.append(buf, n);
  close(pipe_fd[0]);
  int status = 0;
  rusage usage{};
  // Waits after draining the pipe, so a child that fills it cannot block. The usage also covers
  // descendants the child waited for, so for a bash command the peak is that of the largest
  // process, such as par2.
  wait4(pid, &status, 0, &usage);
  const double wall = Now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", args[0].c_str());
    for (const auto& a : args) std::fprintf(stderr, " %s", a.c_str());
    std::fprintf(stderr, "\n");
    std::exit(1);
  }
  Run run{wall, usage.ru_maxrss, 0};
  // Replaces the wall time by the child's own figure; the base stays 0 for children that do not
  // report one.
  if (child_times) std::sscanf(out.c_str(), "%lf %ld", &run.seconds, &run.base_rss_kib);
  return run;
}

struct Side {
  std::string label;
  std::vector<std::string> args;
  bool child_times = false;
  std::function<void()> before;  // untimed, before each run
  double bytes = 0;              // of input, for GB/s
};

// Each side runs once unrecorded, to warm up. Then even rounds run A first and odd rounds B first,
// which gives A B B A A B B A over four rounds. Medians and ranges need at least one pair.
void Compare(const char* title, const Side& a, const Side& b, int pairs) {
  auto run = [](const Side& s) {
    if (s.before) s.before();
    return Spawn(s.args, s.child_times);
  };
  run(a);
  run(b);
  std::vector<double> ta, tb, ratio;
  long rss_a = 0, rss_b = 0, base_a = 0, base_b = 0;
  for (int i = 0; i < pairs; ++i) {
    Run ra, rb;
    if (i % 2 == 0) {
      ra = run(a);
      rb = run(b);
    } else {
      rb = run(b);
      ra = run(a);
    }
    ta.push_back(ra.seconds);
    tb.push_back(rb.seconds);
    // Dividing within a pair cancels slowness that hits both runs: 2 s against 1 s, and 4 s
    // against 2 s in a slow spell, both give 2.
    ratio.push_back(ra.seconds / rb.seconds);
    // Memory is reported as the highest value of any run, not as a median.
    rss_a = std::max(rss_a, ra.max_rss_kib);
    rss_b = std::max(rss_b, rb.max_rss_kib);
    base_a = std::max(base_a, ra.base_rss_kib);
    base_b = std::max(base_b, rb.base_rss_kib);
  }
  auto line = [&](const Side& s, double t, long rss, long base) {
    std::printf("  %-40s median %8.3f s", s.label.c_str(), t);
    if (s.bytes > 0) std::printf("  %6.2f GB/s", s.bytes / t / 1e9);
    std::printf("  peak RSS %6.1f MiB", rss / 1024.0);
    // For example, a peak of 300 MiB with 260 MiB before the timed part prints as 40 MiB over its
    // inputs.
    if (base) std::printf(" (%.1f MiB over its inputs in memory)", (rss - base) / 1024.0);
    std::printf("\n");
  };
  std::printf("%s\n", title);
  line(a, Median(ta), rss_a, base_a);
  line(b, Median(tb), rss_b, base_b);
  std::printf("  A/B median of %d pair ratios %.3f (min %.3f, max %.3f)\n", pairs, Median(ratio),
              *std::min_element(ratio.begin(), ratio.end()),
              *std::max_element(ratio.begin(), ratio.end()));
  // Shows each result at once even when the output goes to a file or pipe, where it is otherwise
  // held back in a buffer.
  std::fflush(stdout);
}

// Deletes whatever the folder held and builds a fresh set, whose bytes depend only on the piece
// numbers and the size.
void MakeSetOnDisk(const std::string& dir, int pieces, std::uint64_t piece_size) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<std::uint8_t> data(piece_size);
  std::string record;
  for (int i = 1; i <= pieces; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.div", i);
    Fill(data.data(), data.size(), static_cast<std::uint64_t>(i));
    const int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // One write has to take the whole piece; a short write counts as a failure, so no truncated
    // piece gets into the set.
    if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
      std::exit(1);
    close(fd);
    // The digests are filler with the shape of a record line, not hashes of the pieces, so the set
    // suits recovery runs but not a check against its record.
    record += std::string(32, 'a') + "  " + name + "\n";
  }
  auto write_text = [&](const char* name, const std::string& text) {
    const int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      std::exit(1);
    close(fd);
  };
  write_text("fileinfo.inf", "source.bin\r\n");
  write_text("fileinfo.xxh128", record + std::string(32, 'f') + "  fileinfo.inf\n");
}

// Brings the folder back to the plain inputs, so that each create starts from the same state.
void RemovePar2(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".par2" || e.path().extension() == ".1") fs::remove(e.path());
}

}  // namespace

int main(int argc, char** argv) {
  // The children run this same binary, found without relying on argv[0] or the current folder.
  self_path = fs::canonical("/proc/self/exe").string();
  std::vector<std::string> args(argv + 1, argv + argc);
  // The child modes are tried first and need their exact number of arguments; anything else falls
  // through to the option loop, where a lone "encode" is simply a folder name.
  if (!args.empty() && args[0] == "encode" && (args.size() == 5 || args.size() == 6))
    return EncodeInMemory(std::atoi(args[1].c_str()), ParseSize(args[2]),
                          static_cast<std::uint32_t>(std::atoi(args[3].c_str())),
                          static_cast<unsigned>(std::atoi(args[4].c_str())),
                          args.size() == 6 ? args[5] : "");
  if (!args.empty() && args[0] == "create" && args.size() == 4)
    return CreateOnDisk(args[1], ParseSize(args[2]),
                        static_cast<std::uint32_t>(std::atoi(args[3].c_str())));
  if (!args.empty() && args[0] == "repair" && args.size() == 2) return RepairOnDisk(args[1]);
  if (!args.empty() && args[0] == "rss" && args.size() == 4)
    return PeakRss(std::atoi(args[1].c_str()), ParseSize(args[2]),
                   static_cast<std::uint32_t>(std::atoi(args[3].c_str())));

  int pairs = 41;
  std::uint64_t size = 256u << 20;
  std::string only, folder;
  // -1 means run, 0 means help was asked for, 2 means a bad option. An option that lacks its
  // value, such as a final --pairs, also ends up as a bad option.
  int usage_status = -1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--pairs" && i + 1 < args.size())
      pairs = std::atoi(args[++i].c_str());
    else if (args[i] == "--size" && i + 1 < args.size())
      size = ParseSize(args[++i]);
    else if (args[i] == "--only" && i + 1 < args.size())
      only = args[++i];
    else if (!args[i].empty() && args[i][0] == '-')
      // --help, or a mistyped option: the usage, never a run in a folder named "--help".
      usage_status = args[i] == "--help" || args[i] == "-h" ? 0 : 2;
    else
      folder = args[i];
  }
  if (usage_status >= 0 || folder.empty()) {
    std::fprintf(usage_status == 0 ? stdout : stderr,
                 "usage: par2_bench [--pairs N] [--size SIZE] [--only TEXT] FOLDER\n"
                 "       par2_bench rss PIECES PIECE_SIZE RECOVERY\n");
    return usage_status == 0 ? 0 : 2;
  }
  const unsigned all = std::thread::hardware_concurrency();
  // Matches TEXT, case included, against the short titles passed below, not against the longer
  // printed ones: "encoder" picks the A/A, 100+10 and 999+100 comparisons but not the kernels.
  auto wanted = [&](const char* title) { return only.empty() || std::strstr(title, only.c_str()); };
  // PAR 2.0 needs a block size that is a multiple of 4, so each piece is rounded down to one: 256
  // MiB over 100 pieces is 2684354 bytes, which becomes 2684352. The total is thus slightly below
  // the size asked for.
  const std::uint64_t p100 = size / 100 / 4 * 4, p999 = size / 999 / 4 * 4;
  // Builds the command line that main hands to EncodeInMemory, so the order of the arguments must
  // match there. The sizes are plain byte counts, which ParseSize reads unchanged.
  auto encode = [&](int pieces, std::uint64_t piece, int recovery, unsigned threads,
                    const std::string& kernel = "") {
    Side s;
    s.label = "encoder " + std::to_string(pieces) + "+" + std::to_string(recovery) + ", " +
              std::to_string(threads) + (threads == 1 ? " thread" : " threads") +
              (kernel.empty() ? "" : ", " + kernel);
    s.args = {self_path,
              "encode",
              std::to_string(pieces),
              std::to_string(piece),
              std::to_string(recovery),
              std::to_string(threads)};
    if (!kernel.empty()) s.args.push_back(kernel);
    s.child_times = true;
    s.bytes = static_cast<double>(pieces) * piece;
    return s;
  };
  std::printf("par2_bench: %d pairs, inputs of %.0f MiB, %u threads, kernel %s\n", pairs,
              size / 1048576.0, all, BestKernel().name);
  if (wanted("A/A encoder"))
    Compare("A/A encoder 100+10 against itself", encode(100, p100, 10, all),
            encode(100, p100, 10, all), pairs);
  if (wanted("encoder 100+10"))
    Compare("encoder 100+10: all threads (A) against one (B)", encode(100, p100, 10, all),
            encode(100, p100, 10, 1), pairs);
  if (wanted("encoder 999+100"))
    Compare("encoder 999+100: all threads (A) against one (B)", encode(999, p999, 100, all),
            encode(999, p999, 100, 1), pairs);

  // The fallbacks, on one thread: what a processor without AVX-512 (or without GFNI) gets.
  for (const char* kernel : {"avx2-gfni", "avx2", "scalar"})
    if (wanted("kernels") && KernelNamed(kernel))
      Compare(("kernels: encoder 100+10 on one thread, best (A) against " + std::string(kernel) +
               " (B)")
                  .c_str(),
              encode(100, p100, 10, 1, BestKernel().name), encode(100, p100, 10, 1, kernel), pairs);

  const std::string dir = folder + "/set";
  if (wanted("repair") || wanted("create")) MakeSetOnDisk(dir, 100, p100);
  if (wanted("create")) {
    // child_times stays false for both sides here, so each is timed as a whole process, with its
    // start and its file reading and writing.
    Side ours{"our create 100+10", {self_path, "create", dir, std::to_string(p100), "10"}};
    ours.before = [&] { RemovePar2(dir); };
    ours.bytes = 100.0 * p100;
    // The block size equals the piece size, so each piece is one block, as in ours, with 10
    // recovery blocks spread evenly over 10 files. The cd lets the shell expand *.div to bare
    // names.
    Side theirs{"par2 create -s -c10 -n10 -u",
                {"bash", "-c",
                 "cd '" + dir + "' && par2 create -q -q -s" + std::to_string(p100) +
                     " -c10 -n10 -u fileinfo.par2 *.div fileinfo.inf fileinfo.xxh128"}};
    theirs.before = ours.before;
    theirs.bytes = ours.bytes;
    Compare("create, 100 pieces + 10 on disk: ours (A) against par2 create (B)", ours, theirs,
            pairs);
  }
  if (wanted("repair")) {
    // The recovery files are made once, untimed, by our own create; both repairers then work from
    // the same ones.
    RemovePar2(dir);
    Spawn({self_path, "create", dir, std::to_string(p100), "10"}, false);
    // Runs before every repair, warm-ups included. The run before has restored these pieces, or
    // the benchmark would have stopped, so each repair finds the same ten missing. Ten is also the
    // number of recovery pieces, so none is to spare.
    auto lose = [&] {
      for (int i : {1, 12, 23, 34, 45, 56, 67, 78, 89, 100}) {
        char name[16];
        std::snprintf(name, sizeof name, "/%03d.div", i);
        fs::remove(dir + name);
      }
    };
    Side ours{"our repair, 10 lost of 100", {self_path, "repair", dir}};
    ours.before = lose;
    ours.bytes = 100.0 * p100;
    Side theirs{"par2 repair", {"bash", "-c", "par2 repair -q -q '" + dir + "/fileinfo.par2'"}};
    theirs.before = lose;
    theirs.bytes = ours.bytes;
    Compare("repair of 10 lost pieces of 100: ours (A) against par2 repair (B)", ours, theirs,
            pairs);
  }
  // Removes only the set made here, not the folder the user named; if no set was made, it does
  // nothing.
  fs::remove_all(dir);
  return 0;
}
