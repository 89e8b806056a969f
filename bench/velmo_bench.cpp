// Measures the split and the join against GNU split, cat and a whole-file copy on one file.
//
//   velmo_bench SIZE FOLDER [ROUNDS]   e.g. velmo_bench 2G /var/tmp/vb 9
//   velmo_bench --check-4g FOLDER      split and join a source just over 4 GiB, compare bytes
//
// Each command runs as its own process, so its peak resident memory is its own; the commands
// alternate within every round and the medians are printed.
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
#include <string>
#include <vector>

#include "byte_copy.h"
#include "join.h"
#include "message_box.h"
#include "split.h"

namespace fs = std::filesystem;

namespace {

// Prints what the core reports; the last request decides success.
class PrintingBoxes : public velmo::MessageBoxes {
 public:
  int Show(const velmo::MessageBoxRequest& r) override {
    last_icon = r.icon;
    if (r.icon != velmo::kIconInformation)
      std::fprintf(stderr, "%s: %s\n", r.title.c_str(), r.text.c_str());
    return velmo::kAnswerOk;
  }
  int last_icon = 0;
};

struct Run {
  double seconds = 0;
  long max_rss_kib = 0;
};

// Runs argv as a child (stdout to `out` when given) and measures it.
Run Spawn(const std::vector<std::string>& args, const std::string& out = "") {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Every command starts with no dirty pages of the one before, which would throttle its writes.
  sync();
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!out.empty()) {
      const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", args[0].c_str());
    std::exit(1);
  }
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

void MakeSource(const std::string& path, std::uint64_t size) {
  std::vector<unsigned char> block(1 << 20);
  std::uint64_t x = 88172645463325252ull;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  for (std::uint64_t done = 0; done < size;) {
    for (auto& b : block) {  // xorshift: data no file system can compress or dedupe
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      b = static_cast<unsigned char>(x);
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
    if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
      std::perror(path.c_str());
      std::exit(1);
    }
    done += n;
  }
  fsync(fd);
  close(fd);
}

std::uint64_t ParseSize(const std::string& s) {
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  switch (*end) {
    case 'G':
    case 'g':
      v *= 1 << 30;
      break;
    case 'M':
    case 'm':
      v *= 1 << 20;
      break;
    case 'K':
    case 'k':
      v *= 1 << 10;
      break;
    default:
      break;
  }
  return static_cast<std::uint64_t>(v);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<std::string> Pieces(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".div") names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool SameBytes(const std::string& a, const std::string& b) {
  const int fa = open(a.c_str(), O_RDONLY), fb = open(b.c_str(), O_RDONLY);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  bool same = fa >= 0 && fb >= 0;
  while (same) {
    const ssize_t na = read(fa, ba.data(), ba.size());
    ssize_t nb = 0;
    while (nb < na) {
      const ssize_t r = read(fb, bb.data() + nb, static_cast<std::size_t>(na - nb));
      if (r <= 0) break;
      nb += r;
    }
    if (na != nb || std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0)
      same = false;
    if (na <= 0) {
      char extra;
      same = same && na == 0 && read(fb, &extra, 1) == 0;
      break;
    }
  }
  close(fa);
  close(fb);
  return same;
}

int RunSplitChild(const std::string& source, const std::string& size,
                  const std::string& folder_name) {
  PrintingBoxes boxes;
  return velmo::Split({source, size, true, folder_name}, boxes) ? 0 : 1;
}

int RunJoinChild(const std::string& folder) {
  PrintingBoxes boxes;
  velmo::JoinState state;
  const auto no_picker = [](const std::string&, const std::string&) { return std::string(); };
  return velmo::JoinDrop(state, {folder}, no_picker, "", boxes) ? 0 : 1;
}

int Check4G(const std::string& self, const std::string& folder) {
  fs::create_directories(folder);
  const std::string source = folder + "/big.bin";
  const std::uint64_t size = (std::uint64_t{4} << 30) + 4099;
  std::printf("making a %llu-byte source in %s\n", static_cast<unsigned long long>(size),
              folder.c_str());
  MakeSource(source, size);
  const Run split = Spawn({self, "--run-split", source, "10000000", "pieces"});
  std::printf("split: %.2f s, %zu pieces, peak %ld KiB\n", split.seconds,
              Pieces(folder + "/pieces").size(), split.max_rss_kib);
  fs::rename(source, folder + "/original.bin");
  const Run join = Spawn({self, "--run-join", folder + "/pieces"});
  std::printf("join: %.2f s, peak %ld KiB\n", join.seconds, join.max_rss_kib);
  const bool same = SameBytes(folder + "/original.bin", folder + "/pieces/big.bin");
  std::printf("joined file %s the source byte for byte\n", same ? "equals" : "DIFFERS FROM");
  fs::remove_all(folder);
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = fs::canonical("/proc/self/exe").string();
  // A trailing "rw" makes the child copy through the read/write loop instead of the kernel.
  if (argc >= 4 && std::string(argv[argc - 1]) == "rw") {
    velmo::UseCopyMethod(velmo::CopyMethod::kKernelCopy);
    --argc;
  }
  if (argc == 5 && std::string(argv[1]) == "--run-split")
    return RunSplitChild(argv[2], argv[3], argv[4]);
  if (argc == 3 && std::string(argv[1]) == "--run-join") return RunJoinChild(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--check-4g") return Check4G(self, argv[2]);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SIZE FOLDER [ROUNDS]\n       %s --check-4g FOLDER\n", argv[0],
                 argv[0]);
    return 2;
  }
  const std::uint64_t size = ParseSize(argv[1]);
  const std::string folder = fs::absolute(argv[2]).string();
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 9;
  fs::create_directories(folder);
  const std::string source = folder + "/source.bin";
  MakeSource(source, size);
  const double gib = static_cast<double>(size) / (1 << 30);
  std::printf("source %.3f GiB in %s, %d rounds\n", gib, folder.c_str(), rounds);

  const std::vector<std::string> piece_sizes = {"1340000", "10000000"};
  std::map<std::string, std::vector<double>> secs, ratio;
  std::map<std::string, long> peak;
  const std::string copy_path = folder + "/copy.bin";

  for (int round = 0; round < rounds; ++round) {
    for (const std::string& s : piece_sizes) {
      const std::string ours = folder + "/velmo_" + s, rw = folder + "/velmo_rw_" + s,
                        gnu = folder + "/gnu_" + s;
      fs::create_directories(gnu);
      // Runs a group of commands with a whole-file copy among them, in an order rotated every
      // round: this machine's speed drifts, so each is compared with the copy made beside it.
      using Step = std::pair<std::string, std::function<Run()>>;
      auto group = [&](const std::string& copy_name, std::vector<Step> steps) {
        steps.emplace_back(copy_name, [&] {
          const Run r = Spawn({"cp", "--reflink=never", source, copy_path});
          fs::remove(copy_path);
          return r;
        });
        std::rotate(steps.begin(), steps.begin() + round % steps.size(), steps.end());
        std::map<std::string, Run> runs;
        for (auto& [name, step] : steps) runs[name] = step();
        for (const auto& [name, r] : runs) {
          secs[name].push_back(r.seconds);
          ratio[name].push_back(r.seconds / runs[copy_name].seconds);
          peak[name] = std::max(peak[name], r.max_rss_kib);
        }
      };
      group("cp beside splits " + s,
            {{"velmo split " + s,
              [&] {
                return Spawn({self, "--run-split", source, s, "velmo_" + s});
              }},
             {"velmo split rw " + s,
              [&] {
                return Spawn({self, "--run-split", source, s, "velmo_rw_" + s, "rw"});
              }},
             {"split -b " + s, [&] {
                return Spawn({"split", "-b", s, "-a", "3", "-d", source, gnu + "/p"});
              }}});
      // Each join writes into its own pieces folder; cat reads the kernel-copy split's pieces.
      std::vector<std::string> cat = {"cat"};
      for (const auto& p : Pieces(ours)) cat.push_back(p);
      const std::string cat_out = folder + "/cat.out";
      group("cp beside joins " + s, {{"velmo join " + s,
                                      [&] {
                                        return Spawn({self, "--run-join", ours});
                                      }},
                                     {"velmo join rw " + s,
                                      [&] {
                                        return Spawn({self, "--run-join", rw, "rw"});
                                      }},
                                     {"cat pieces " + s, [&] { return Spawn(cat, cat_out); }}});
      if (round == 0 &&
          (!SameBytes(source, ours + "/source.bin") || !SameBytes(source, rw + "/source.bin"))) {
        std::fprintf(stderr, "joined file differs from the source\n");
        return 1;
      }
      fs::remove(cat_out);
      fs::remove_all(ours);
      fs::remove_all(rw);
      fs::remove_all(gnu);
    }
  }
  fs::remove_all(folder);

  // "÷ copy time": the median of per-round ratios to the whole-file copy made in the same group.
  std::printf("%-28s %9s %8s %12s %10s\n", "command", "median s", "GiB/s", "÷ copy time",
              "peak MiB");
  for (const auto& [name, v] : secs) {
    const double m = Median(v);
    const double r = Median(ratio[name]);
    std::printf("%-28s %9.3f %8.2f %12.3f %10.1f\n", name.c_str(), m, gib / m, r,
                peak[name] / 1024.0);
  }
  auto per_round = [&](const std::string& a, const std::string& b) {
    std::vector<double> r;
    for (std::size_t i = 0; i < secs[a].size(); ++i) r.push_back(secs[a][i] / secs[b][i]);
    return Median(r);
  };
  std::printf("median of per-round time ratios (below 1: the first is faster)\n");
  for (const std::string& s : piece_sizes) {
    std::printf(
        "piece size %s: velmo split ÷ GNU split %.3f, velmo join ÷ cat %.3f, "
        "kernel copy ÷ read/write: split %.3f, join %.3f\n",
        s.c_str(), per_round("velmo split " + s, "split -b " + s),
        per_round("velmo join " + s, "cat pieces " + s),
        per_round("velmo split " + s, "velmo split rw " + s),
        per_round("velmo join " + s, "velmo join rw " + s));
  }
  return 0;
}
