// Measures the split and the join against the same work without hashing, without progress,
// and against GNU split, cat and a whole-file copy, in the same run; the recovery pieces
// against Debian's par2 and, where it is there, par2cmdline-turbo.
//
//   velmo_bench [--pairs N] [--size SIZE] [--piece SIZE] [--only TEXT] [--turbo PATH] FOLDER...
//                                      e.g. velmo_bench /var/tmp/vb /dev/shm/vb
//   velmo_bench --check-4g FOLDER                    split and join just over 4 GiB, compare
//
// This machine's freed memory returns to its host within seconds, so its speed alternates
// between runs; a strict A B A B order locks onto that rhythm. Every comparison therefore runs
// its two commands in ABBA order with no pause, each run in its own process (so its peak
// resident memory is its own), each removing what it wrote right after; it reports the median
// of the per-pair time ratios. The first comparison times a command against itself, to show
// what the method's noise is; it runs with every --only choice as well.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "check_files.h"
#include "copy_engine.h"
#include "digests.h"
#include "join.h"
#include "presenter.h"
#include "repair.h"
#include "size_grammar.h"
#include "split.h"
#include "verify.h"

namespace fs = std::filesystem;

namespace {

// Prints a refusal or a failure; only errors matter here.
int Failed(const velmo::MessageBoxRequest& r) {
  std::fprintf(stderr, "%s: %s\n", r.title.c_str(), r.text.c_str());
  return 1;
}

struct Run {
  double seconds = 0;
  long max_rss_kib = 0;
};

// Runs argv as a child (stdout to `out` when given) and measures it.
Run Spawn(const std::vector<std::string>& args, const std::string& out = "") {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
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

// --size in the program's own size grammar, as velmo-cli -b reads it.
std::uint64_t SizeArgument(const std::string& s) {
  const velmo::SizeResult size = velmo::ParseSize(s, velmo::SizeReading::kStrict);
  if (!size.bytes || *size.bytes <= 0) {
    std::fprintf(stderr, "--size: %s\n",
                 size.error.empty() ? "must be positive" : size.error.c_str());
    std::exit(2);
  }
  return static_cast<std::uint64_t>(*size.bytes);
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

// The child's options after its mode and arguments: --kernel, --no-hash, --no-sync,
// --progress, --recovery=P (percent of the pieces).
struct ChildOptions {
  bool progress = false;
  int recovery_percent = 0;
  velmo::CopyOptions copy;
  explicit ChildOptions(const std::vector<std::string>& flags) {
    for (const std::string& f : flags) {
      if (f == "--kernel") copy.method = velmo::CopyMethod::kKernel;
      if (f == "--no-hash") copy.hashing = false;
      if (f == "--no-sync") copy.durable = false;
      if (f == "--progress") progress = true;
      if (f.starts_with("--recovery=")) recovery_percent = std::stoi(f.substr(11));
    }
  }
  // What a front end's callback costs: store the figures for a timer to read, check a stop.
  velmo::ProgressFn Progress() {
    if (!progress) return {};
    return [this](std::int64_t done, std::int64_t total) {
      done_.store(done, std::memory_order_relaxed);
      total_.store(total, std::memory_order_relaxed);
      return !stop_.load(std::memory_order_relaxed);
    };
  }
  std::atomic<std::int64_t> done_{0}, total_{0};
  std::atomic<bool> stop_{false};
};

// A split as velmo-cli makes it: plan, confirm, run; the folder `out` is absolute.
int RunSplit(const std::string& source, std::int64_t piece_size, const std::string& out,
             const velmo::CopyOptions& copy = {}, const velmo::ProgressFn& progress = {},
             int recovery_percent = 0) {
  velmo::SplitRequest request;
  request.source = source;
  request.piece_size = piece_size;
  request.pieces_folder = out;
  request.copy = copy;
  request.recovery_percent = recovery_percent;
  velmo::Planned<velmo::SplitJob> job = velmo::PlanSplit(request);
  if (!job) return Failed(velmo::MessageFor(velmo::Action::kSplit, job.problem()));
  job->ConfirmAll();
  const velmo::Outcome outcome = job->Run(progress);
  return outcome.Done() ? 0 : Failed(velmo::MessageFor(outcome));
}

int RunSplitChild(const std::string& source, const std::string& size, const std::string& out,
                  ChildOptions options) {
  return RunSplit(source, std::stoll(size), out, options.copy, options.Progress(),
                  options.recovery_percent);
}

int RunRepairChild(const std::string& folder) {
  velmo::Planned<velmo::RepairJob> job = velmo::PlanRepair({folder});
  if (!job) return Failed(velmo::MessageFor(velmo::Action::kRepair, job.problem()));
  const velmo::Outcome outcome = job->Run();
  return outcome.Done() ? 0 : Failed(velmo::MessageFor(outcome));
}

// A check of a damaged set, which says whether its recovery files mend it: that it fails is
// the point, so only a fault fails the child.
int RunVerifyChild(const std::string& folder) {
  velmo::Planned<velmo::VerifyJob> job = velmo::PlanVerify({folder});
  if (!job) return Failed(velmo::MessageFor(velmo::Action::kVerify, job.problem()));
  const velmo::Outcome outcome = job->Run();
  const velmo::Problem* p = outcome.MainProblem();
  return outcome.Done() || (p && p->code == velmo::ProblemCode::kMissingPiece) ? 0 : 1;
}

int RunJoinChild(const std::string& folder, ChildOptions options) {
  velmo::JoinRequest request;
  request.pieces_folder = folder;
  request.copy = options.copy;
  velmo::Planned<velmo::JoinJob> job = velmo::PlanJoin(request);
  if (!job) return Failed(velmo::MessageFor(velmo::Action::kJoin, job.problem()));
  job->ConfirmAll();
  const velmo::Outcome outcome = job->Run(options.Progress());
  return outcome.Done() ? 0 : Failed(velmo::MessageFor(outcome));
}

// A command to time and what to remove after each run.
struct Command {
  std::string name;
  std::vector<std::string> args;
  std::string remove;                 // removed after every run
  std::string stdout_to;              // for cat
  std::string make_dir;               // made before every run, for GNU split
  std::function<void()> before = {};  // untimed, before every run
};

struct Comparison {
  std::string what;
  Command a, b;
};

struct Result {
  std::string what, a, b;
  double a_median = 0, b_median = 0, ratio = 0, ratio_min = 0, ratio_max = 0;
  long a_peak = 0, b_peak = 0;
};

Run Once(const Command& c) {
  if (!c.make_dir.empty()) fs::create_directories(c.make_dir);
  if (c.before) c.before();
  const Run r = Spawn(c.args, c.stdout_to);
  std::error_code ec;
  fs::remove_all(c.remove, ec);
  return r;
}

Result Compare(const Comparison& cmp, int pairs) {
  Result res{cmp.what, cmp.a.name, cmp.b.name};
  Once(cmp.a);  // warm up both, untimed
  Once(cmp.b);
  std::vector<double> ta, tb, ratios;
  for (int i = 0; i < pairs; ++i) {
    Run ra, rb;
    if (i % 2 == 0) {
      ra = Once(cmp.a);
      rb = Once(cmp.b);
    } else {
      rb = Once(cmp.b);
      ra = Once(cmp.a);
    }
    ta.push_back(ra.seconds);
    tb.push_back(rb.seconds);
    ratios.push_back(ra.seconds / rb.seconds);
    res.a_peak = std::max(res.a_peak, ra.max_rss_kib);
    res.b_peak = std::max(res.b_peak, rb.max_rss_kib);
  }
  res.a_median = Median(ta);
  res.b_median = Median(tb);
  res.ratio = Median(ratios);
  res.ratio_min = *std::min_element(ratios.begin(), ratios.end());
  res.ratio_max = *std::max_element(ratios.begin(), ratios.end());
  return res;
}

int Check4G(const std::string& self, const std::string& folder_arg) {
  // The core takes absolute paths only.
  const std::string folder = fs::absolute(folder_arg).string();
  fs::create_directories(folder);
  const std::string source = folder + "/big.bin";
  const std::uint64_t size = (std::uint64_t{4} << 30) + 4099;
  std::printf("making a %llu-byte source in %s\n", static_cast<unsigned long long>(size),
              folder.c_str());
  MakeSource(source, size);
  const Run split = Spawn({self, "--run-split", source, "10000000", folder + "/pieces"});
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

// A shell command, for the references that are more than one program (GNU split then sync).
std::vector<std::string> Shell(const std::string& command) { return {"sh", "-c", command}; }

void Suite(const std::string& self, const std::string& folder_arg, std::uint64_t size, int pairs,
           const std::string& only, std::int64_t piece_size, const std::string& turbo) {
  const std::string folder = fs::absolute(folder_arg).string();
  fs::create_directories(folder);
  const std::string source = folder + "/source.bin";
  MakeSource(source, size);
  const double mib = static_cast<double>(size) / (1 << 20);
  std::printf("\n== %s: source %.0f MiB, %d ABBA pairs per comparison\n", folder.c_str(), mib,
              pairs);
  std::fflush(stdout);

  const std::string piece = std::to_string(piece_size);
  const std::string out = folder + "/out";
  const auto split = [&](const std::string& name, std::vector<std::string> flags,
                         const std::string& size_text = "") {
    std::vector<std::string> args = {self, "--run-split", source,
                                     size_text.empty() ? piece : size_text, out};
    args.insert(args.end(), flags.begin(), flags.end());
    return Command{name, args, out};
  };
  // The set every join reads: made once with its record, in the page cache like the source.
  const std::string set = folder + "/set";
  if (RunSplit(source, std::stoll(piece), set) != 0) std::exit(1);
  const std::string joined = set + "/source.bin";
  const auto join = [&](const std::string& name, std::vector<std::string> flags) {
    std::vector<std::string> args = {self, "--run-join", set};
    args.insert(args.end(), flags.begin(), flags.end());
    return Command{name, args, joined};
  };
  // Other tools' sets of the same pieces: numbered with an .sfv, and a commander's with its .crc
  // of the whole file.
  const std::string numbered = folder + "/numbered", commander = folder + "/commander";
  fs::create_directories(numbered);
  fs::create_directories(commander);
  std::string sfv;
  std::uint32_t whole_crc = 0;
  {
    int k = 0;
    for (const auto& p : Pieces(set)) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%03d", ++k);
      fs::copy_file(p, numbered + "/source.bin." + digits);
      fs::copy_file(p, commander + "/source." + digits);
      std::ifstream in(p, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      const std::string crc = velmo::DigestOf(velmo::DigestKind::kCrc32, bytes);
      sfv += std::string("source.bin.") + digits + " " + crc + "\n";
      const auto piece_crc = static_cast<std::uint32_t>(std::stoul(crc, nullptr, 16));
      whole_crc = k == 1 ? piece_crc : velmo::Crc32Combine(whole_crc, piece_crc, bytes.size());
    }
    std::ofstream(numbered + "/source.sfv", std::ios::binary) << sfv;
    std::ofstream(commander + "/source.crc", std::ios::binary)
        << velmo::CrcFileText("source.bin", static_cast<std::int64_t>(size), whole_crc);
  }
  const auto join_at = [&](const std::string& name, const std::string& at) {
    return Command{name, {self, "--run-join", at}, at + "/source.bin"};
  };
  std::vector<std::string> cat = {"cat"};
  for (const auto& p : Pieces(set)) cat.push_back(p);
  const std::string cat_out = folder + "/cat.out";
  const std::string gnu = folder + "/gnu";
  const std::string copy = folder + "/copy.bin";
  // As -r 10% counts: a tenth of the pieces, rounded up, one recovery file each.
  const std::uint64_t piece_count =
      (size + static_cast<std::uint64_t>(piece_size) - 1) / static_cast<std::uint64_t>(piece_size);
  const std::string tenth = std::to_string((piece_count + 9) / 10);
  std::string pieces_text;
  for (const auto& p : Pieces(set)) pieces_text += " '" + p + "'";
  const std::string sets_files =
      pieces_text + " '" + set + "/fileinfo.inf' '" + set + "/fileinfo.xxh128'";

  // A set with 10% recovery pieces, made once; before each repair a tenth of its pieces,
  // spread over the set, are lost.
  const std::string set_r = folder + "/set-r";
  if (RunSplit(source, std::stoll(piece), set_r, {}, {}, 10) != 0) std::exit(1);
  std::vector<std::string> lost;
  {
    const std::vector<std::string> pieces = Pieces(set_r);
    const std::size_t count = (pieces.size() + 9) / 10;
    for (std::size_t k = 0; k < count; ++k) lost.push_back(pieces[k * pieces.size() / count]);
  }
  const auto lose = [lost] {
    for (const std::string& p : lost) fs::remove(p);
  };
  const auto repair = [&](const std::string& name, std::vector<std::string> args) {
    Command c{name, std::move(args), "", "", ""};
    c.before = lose;
    return c;
  };
  const std::string index = "'" + set_r + "/fileinfo.par2'";
  std::vector<Comparison> comparisons = {
      {"noise: split against itself", split("split", {}), split("split", {})},
      {"hashing: split with record / without hashing (ring)", split("split", {}),
       split("split no hash", {"--no-hash"})},
      {"hashing: split with record / without hashing (kernel copy)",
       split("split kernel", {"--kernel"}),
       split("split kernel no hash", {"--kernel", "--no-hash"})},
      {"method: split ring / kernel copy, both hashing", split("split", {}),
       split("split kernel", {"--kernel"})},
      {"split / GNU split -b",
       split("split", {}),
       {"split -b", {"split", "-b", piece, "-a", "3", "-d", source, gnu + "/p"}, gnu, "", gnu}},
      {"split / cp of the whole file",
       split("split", {}),
       {"cp", {"cp", "--reflink=never", source, copy}, copy, "", ""}},
      {"progress: split with / without", split("split progress", {"--progress"}),
       split("split", {})},
      {"hashing: verified join / unverified (ring)", join("join", {}),
       join("join no hash", {"--no-hash"})},
      {"hashing: verified join / unverified (kernel copy)", join("join kernel", {"--kernel"}),
       join("join kernel no hash", {"--kernel", "--no-hash"})},
      {"method: join ring / kernel copy, both hashing", join("join", {}),
       join("join kernel", {"--kernel"})},
      {"join / cat", join("join", {}), {"cat", cat, cat_out, cat_out, ""}},
      {"progress: join with / without", join("join progress", {"--progress"}), join("join", {})},
      {"memory: split of 2 pieces / of 1340000-byte pieces",
       split("split big pieces", {}, std::to_string(size / 2)), split("split", {})},
      // Durable against durable: the references sync what they wrote.
      {"durability: split / split without syncing", split("split", {}),
       split("split no sync", {"--no-sync"})},
      // As the last release measured them, before the split and the join synced.
      {"split without syncing / GNU split -b",
       split("split no sync", {"--no-sync"}),
       {"split -b", {"split", "-b", piece, "-a", "3", "-d", source, gnu + "/p"}, gnu, "", gnu}},
      {"join without syncing / cat",
       join("join no sync", {"--no-sync"}),
       {"cat", cat, cat_out, cat_out, ""}},
      {"durable split / GNU split -b then sync of its pieces",
       split("split", {}),
       {"split -b + sync",
        Shell("split -b " + piece + " -a 3 -d '" + source + "' '" + gnu + "/p' && sync '" + gnu +
              "'/p*"),
        gnu, "", gnu}},
      {"durable split / cp then sync of the copy",
       split("split", {}),
       {"cp + sync",
        Shell("cp --reflink=never '" + source + "' '" + copy + "' && sync '" + copy + "'"), copy,
        "", ""}},
      {"durability: join / join without syncing", join("join", {}),
       join("join no sync", {"--no-sync"})},
      {"durable join / cat then sync of the file",
       join("join", {}),
       {"cat + sync", Shell("cat" + pieces_text + " > '" + cat_out + "' && sync '" + cat_out + "'"),
        cat_out, "", ""}},
      // What the file system cannot beat: the hash of every byte.
      {"split / xxh128sum of the source",
       split("split", {}),
       {"xxh128sum", {"xxh128sum", source}, "", "/dev/null", ""}},
      {"verified join / xxh128sum of the pieces",
       join("join", {}),
       {"xxh128sum", Shell("xxh128sum" + pieces_text + " >/dev/null"), "", "", ""}},
      // Other tools' sets, checked as they are copied.
      {"other sets: numbered join with .sfv / cat then sync",
       join_at("join numbered+sfv", numbered),
       {"cat + sync", Shell("cat" + pieces_text + " > '" + cat_out + "' && sync '" + cat_out + "'"),
        cat_out, "", ""}},
      {"other sets: commander join with .crc / cat then sync",
       join_at("join commander", commander),
       {"cat + sync", Shell("cat" + pieces_text + " > '" + cat_out + "' && sync '" + cat_out + "'"),
        cat_out, "", ""}},
      {"other sets: numbered join with .sfv / Velmo's own verified join",
       join_at("join numbered+sfv", numbered), join("join", {})},
      {"other sets: commander join with .crc / Velmo's own verified join",
       join_at("join commander", commander), join("join", {})},
      // Recovery pieces.
      {"recovery: split -r 10% / plain split", split("split -r 10%", {"--recovery=10"}),
       split("split", {})},
      {"recovery: split -r 10% / GNU split then par2 create -r10",
       split("split -r 10%", {"--recovery=10"}),
       {"split + par2 create",
        Shell("split -b " + piece + " -a 3 -d '" + source + "' '" + gnu + "/p' && cd '" + gnu +
              "' && par2 create -q -q -s" + std::to_string((piece_size + 3) / 4 * 4) + " -c" +
              tenth + " -n" + tenth + " -u set.par2 p* >/dev/null"),
        gnu, "", gnu}},
      {"recovery: repair of 10% lost / par2 repair",
       repair("repair", {self, "--run-repair", set_r}),
       repair("par2 repair", Shell("par2 repair -q -q " + index + " >/dev/null"))},
      {"recovery: verify with 10% lost / par2 verify",
       repair("verify", {self, "--run-verify", set_r}),
       repair("par2 verify", Shell("par2 verify -q -q " + index + " >/dev/null; true"))},
  };
  if (!turbo.empty()) {
    // Its create and repair as they come (all threads), on the same layout.
    comparisons.push_back(
        {"recovery: split -r 10% / GNU split then par2-turbo create",
         split("split -r 10%", {"--recovery=10"}),
         {"split + turbo create",
          Shell("split -b " + piece + " -a 3 -d '" + source + "' '" + gnu + "/p' && cd '" + gnu +
                "' && '" + turbo + "' create -q -q -s" + std::to_string((piece_size + 3) / 4 * 4) +
                " -c" + tenth + " -n" + tenth + " -u set.par2 p* >/dev/null"),
          gnu, "", gnu}});
    comparisons.push_back(
        {"recovery: repair of 10% lost / par2-turbo repair",
         repair("repair", {self, "--run-repair", set_r}),
         repair("turbo repair", Shell("'" + turbo + "' repair -q -q " + index + " >/dev/null"))});
    comparisons.push_back({"recovery: verify with 10% lost / par2-turbo verify",
                           repair("verify", {self, "--run-verify", set_r}),
                           repair("turbo verify", Shell("'" + turbo + "' verify -q -q " + index +
                                                        " >/dev/null; true"))});
  }
  std::vector<Result> results;
  for (const Comparison& c : comparisons) {
    // The noise comparison runs whatever is chosen: every figure comes with its A/A.
    if (!only.empty() && &c != &comparisons.front() && c.what.find(only) == std::string::npos)
      continue;
    results.push_back(Compare(c, pairs));
    const Result& r = results.back();
    std::printf("%-62s A %.3f s  B %.3f s  A/B %.3f (%.3f–%.3f)  peak A %.1f MiB B %.1f MiB\n",
                r.what.c_str(), r.a_median, r.b_median, r.ratio, r.ratio_min, r.ratio_max,
                r.a_peak / 1024.0, r.b_peak / 1024.0);
    std::fflush(stdout);
  }
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = fs::canonical("/proc/self/exe").string();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 4 && args[0] == "--run-split")
    return RunSplitChild(args[1], args[2], args[3], ChildOptions({args.begin() + 4, args.end()}));
  if (args.size() >= 2 && args[0] == "--run-join")
    return RunJoinChild(args[1], ChildOptions({args.begin() + 2, args.end()}));
  if (args.size() == 2 && args[0] == "--run-repair") return RunRepairChild(args[1]);
  if (args.size() == 2 && args[0] == "--run-verify") return RunVerifyChild(args[1]);
  if (args.size() == 2 && args[0] == "--check-4g") return Check4G(self, args[1]);

  int pairs = 41;
  std::uint64_t size = 256 << 20;
  std::int64_t piece = velmo::kDefaultPieceSize;
  std::vector<std::string> folders;
  std::string only;  // run only the comparisons whose description holds this
  // par2cmdline-turbo, for measuring only: named, or in the shared tools beside the checkout
  // (or beside its worktrees' folder).
  std::string turbo;
  int usage_status = -1;
  if (const char* named = std::getenv("VELMO_PAR2_TURBO")) turbo = named;
  for (const char* beside : {"../shared/tools/par2-turbo", "../../shared/tools/par2-turbo"})
    if (turbo.empty() && fs::exists(beside)) turbo = fs::canonical(beside).string();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--only" && i + 1 < args.size())
      only = args[++i];
    else if (args[i] == "--turbo" && i + 1 < args.size())
      turbo = fs::absolute(args[++i]).string();
    else if (args[i] == "--pairs" && i + 1 < args.size())
      pairs = std::atoi(args[++i].c_str());
    else if (args[i] == "--size" && i + 1 < args.size())
      size = SizeArgument(args[++i]);
    else if (args[i] == "--piece" && i + 1 < args.size())
      piece = static_cast<std::int64_t>(SizeArgument(args[++i]));
    else if (!args[i].empty() && args[i][0] == '-')
      // --help, or a mistyped option: the usage, never a run in a folder named "--help".
      usage_status = args[i] == "--help" || args[i] == "-h" ? 0 : 2;
    else
      folders.push_back(args[i]);
  }
  if (usage_status >= 0 || folders.empty() || pairs < 1) {
    std::fprintf(usage_status == 0 ? stdout : stderr,
                 "usage: %s [--pairs N] [--size SIZE] [--piece SIZE] [--only TEXT] [--turbo PATH] "
                 "FOLDER...\n"
                 "       %s "
                 "--check-4g FOLDER\n",
                 argv[0], argv[0]);
    return usage_status == 0 ? 0 : 2;
  }
  std::printf(
      "A/B is the median of per-pair time ratios: below 1, A is faster; its speed is\n"
      "1/(A/B) times B's. Peaks are the largest resident memory of any run.\n");
  std::printf("par2cmdline-turbo: %s\n",
              turbo.empty() ? "not found (--turbo PATH)" : turbo.c_str());
  for (const std::string& f : folders) Suite(self, f, size, pairs, only, piece, turbo);
  return 0;
}
