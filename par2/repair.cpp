// Checking a set against its PAR 2.0 files and rebuilding what is lost.
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "engine.h"
#include "gf16.h"
#include "packets.h"
#include "par2.h"
#include "set_layout.h"
#include "source_pool.h"

namespace velmo::par2 {
namespace {

constexpr std::size_t kWindow = 256u << 10;
// Work per file between two progress reports, so a stop is seen in time.
constexpr std::uint64_t kStepBytes = 16u << 20;
// Packets other than recovery slices are kept in memory up to this size.
constexpr std::uint64_t kMaxSmallPacket = 64u << 20;
// Zero padding hashed at once, so that a stop is seen in time whatever the slice size.
constexpr std::uint64_t kPadStep = 4u << 20;

// Slices of a file of `length` bytes, without overflow for any claimed length.
std::uint64_t SlicesOf(std::uint64_t length, std::uint64_t slice_size) {
  return length / slice_size + (length % slice_size != 0);
}

bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

std::string TrimNuls(const std::uint8_t* p, std::size_t n) {
  while (n && p[n - 1] == 0) --n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

struct RecoveryRef {
  std::size_t file = 0;
  std::uint64_t offset = 0;  // of the slice's data
  std::uint64_t length = 0;
};

struct IdLessFn {
  bool operator()(const Md5Digest& a, const Md5Digest& b) const { return IdLess(a, b); }
};

// What the recovery files say about one recovery set.
struct SetPackets {
  std::optional<std::vector<std::uint8_t>> main;
  std::map<Md5Digest, FileDescription, IdLessFn> descriptions;
  std::map<Md5Digest, std::vector<SliceChecksum>, IdLessFn> checksums;
  std::map<std::uint32_t, RecoveryRef> recovery;  // by exponent
  std::string creator;
};

struct Collected {
  std::mutex mutex;
  std::map<Md5Digest, SetPackets, IdLessFn> sets;
};

// Reads a file through a window of kWindow bytes.
class Window {
 public:
  explicit Window(Source& src) : src_(src), length_(src.Length()) {}
  std::uint64_t Length() const { return length_; }
  // [offset, offset + n) with n <= kWindow and within the file.
  const std::uint8_t* At(std::uint64_t offset, std::size_t n) {
    if (buf_.empty() || offset < start_ || offset + n > start_ + filled_) Fill(offset);
    return buf_.data() + (offset - start_);
  }
  // What the window holds from `offset` on (offset < Length()): at least a header's worth, or
  // all that is left of the file; read anew only when it holds less.
  std::size_t Available(std::uint64_t offset) {
    const std::uint64_t need = std::min<std::uint64_t>(kHeaderSize, length_ - offset);
    if (buf_.empty() || offset < start_ || offset + need > start_ + filled_) Fill(offset);
    return static_cast<std::size_t>(start_ + filled_ - offset);
  }
  void Release() {
    std::vector<std::uint8_t>().swap(buf_);
    filled_ = 0;
  }

 private:
  void Fill(std::uint64_t offset) {
    if (buf_.empty()) buf_.resize(kWindow);
    start_ = offset;
    filled_ = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, length_ - offset));
    src_.ReadAt(start_, buf_.data(), filled_);
  }

  Source& src_;
  std::uint64_t length_;
  std::vector<std::uint8_t> buf_;
  std::uint64_t start_ = 0;
  std::size_t filled_ = 0;
};

// Finds every intact packet of one recovery file, a step at a time. A packet whose MD5 does not
// match is skipped and the search for the next goes on from its second byte.
class PacketScanner {
 public:
  PacketScanner(Source& src, std::size_t file, Collected& out)
      : window_(src), file_(file), out_(out) {}

  // Scans about `budget` more bytes; true when the file is done.
  bool Step(std::uint64_t budget, Meter& meter) {
    const std::uint64_t len = window_.Length();
    while (budget > 0) {
      if (in_packet_) {
        HashPacket(budget, meter);
        continue;
      }
      if (pos_ + kHeaderSize > len) {
        meter.Add(len - std::min(len, pos_));
        pos_ = len;
        window_.Release();
        return true;
      }
      if (FindMagic(budget, meter)) OpenPacket(budget, meter);
    }
    return false;
  }

 private:
  // Hashes a step of the packet under way; at its end, keeps it or goes back to searching.
  void HashPacket(std::uint64_t& budget, Meter& meter) {
    const std::uint64_t end = start_ + length_;
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>({end - at_, kWindow, budget}));
    const std::uint8_t* p = window_.At(at_, take);
    md5_.Update(p, take);
    if (keep_body_ && at_ + take > start_ + kHeaderSize) {
      const std::size_t skip =
          at_ < start_ + kHeaderSize ? static_cast<std::size_t>(start_ + kHeaderSize - at_) : 0;
      body_.insert(body_.end(), p + skip, p + take);
    }
    at_ += take;
    budget -= take;
    meter.Add(take);
    if (at_ != end) return;
    in_packet_ = false;
    if (md5_.Final() == header_md5_) {
      Record();
      pos_ = end;
    } else {
      // Packets are looked for inside one that failed, as a damaged one may hide the start of
      // the next; but headers planted one inside another would make that quadratic, so past
      // twice the file's length of such work the rest of a failed packet is skipped.
      wasted_ += length_;
      pos_ = wasted_ <= 2 * window_.Length() + kMaxSmallPacket ? start_ + 1 : end;
    }
  }

  // Moves pos_ to the next magic the window holds; false when it holds none (pos_ then past
  // what was searched).
  bool FindMagic(std::uint64_t& budget, Meter& meter) {
    const std::uint64_t len = window_.Length();
    // The window is read once however often the search steps on within it.
    const std::size_t n = window_.Available(pos_);
    const std::uint8_t* p = window_.At(pos_, n);
    std::size_t i = 0;
    while (i + 8 <= n && std::memcmp(p + i, kMagic, 8) != 0) {
      const void* next = std::memchr(p + i + 1, 'P', n - i - 1);
      i = next ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - p) : n;
    }
    if (i + 8 > n) {
      const std::size_t skip = n > 7 && pos_ + n < len ? n - 7 : n;
      pos_ += skip;
      meter.Add(skip);
      budget -= std::min<std::uint64_t>(budget, skip);
      return false;
    }
    pos_ += i;
    meter.Add(i);
    return true;
  }

  // Starts hashing the packet whose header is at pos_, or steps past a length no packet of
  // this file can have.
  void OpenPacket(std::uint64_t& budget, Meter& meter) {
    const std::uint64_t len = window_.Length();
    if (pos_ + kHeaderSize > len) return;
    const std::uint8_t* h = window_.At(pos_, kHeaderSize);
    const std::uint64_t length = GetLe(h + 8, 8);
    if (length < kHeaderSize || length % 4 || length > len - pos_) {
      pos_ += 1;
      meter.Add(1);
      budget -= std::min<std::uint64_t>(budget, kHeaderSize);
      return;
    }
    std::memcpy(header_md5_.data(), h + 16, 16);
    std::memcpy(set_id_.data(), h + 32, 16);
    std::memcpy(type_.data(), h + 48, 16);
    exponent_ = length >= kHeaderSize + 4
                    ? static_cast<std::uint32_t>(GetLe(window_.At(pos_ + kHeaderSize, 4), 4))
                    : 0;
    in_packet_ = true;
    meter.Add(32);  // the part of the header before what its MD5 covers
    start_ = pos_;
    length_ = length;
    at_ = pos_ + 32;
    md5_ = Md5();
    keep_body_ = type_ != kRecoveryType && length <= kMaxSmallPacket;
    body_.clear();
  }

  void Record() {
    const std::uint8_t* b = body_.data();
    const std::size_t n = body_.size();
    std::lock_guard<std::mutex> lock(out_.mutex);
    SetPackets& set = out_.sets[set_id_];
    if (type_ == kMainType) {
      if (!set.main && n >= 12) set.main = body_;
    } else if (type_ == kFileDescType) {
      if (n < 56) return;
      FileDescription fd;
      std::memcpy(fd.id.data(), b, 16);
      std::memcpy(fd.md5.data(), b + 16, 16);
      std::memcpy(fd.md5_16k.data(), b + 32, 16);
      fd.length = GetLe(b + 48, 8);
      fd.name = TrimNuls(b + 56, n - 56);
      set.descriptions.emplace(fd.id, fd);
    } else if (type_ == kIfscType) {
      if (n < 16 || (n - 16) % 20) return;
      Md5Digest id;
      std::memcpy(id.data(), b, 16);
      std::vector<SliceChecksum> sums((n - 16) / 20);
      for (std::size_t k = 0; k < sums.size(); ++k) {
        std::memcpy(sums[k].md5.data(), b + 16 + 20 * k, 16);
        sums[k].crc = static_cast<std::uint32_t>(GetLe(b + 32 + 20 * k, 4));
      }
      set.checksums.emplace(id, std::move(sums));
    } else if (type_ == kRecoveryType) {
      if (length_ < kHeaderSize + 4) return;
      set.recovery.emplace(exponent_,
                           RecoveryRef{file_, start_ + kHeaderSize + 4, length_ - kHeaderSize - 4});
    } else if (type_ == kCreatorType) {
      if (set.creator.empty()) set.creator = TrimNuls(b, n);
    }
  }

  Window window_;
  std::size_t file_;
  Collected& out_;
  std::uint64_t pos_ = 0;
  bool in_packet_ = false, keep_body_ = false;
  std::uint64_t start_ = 0, length_ = 0, at_ = 0;
  std::uint64_t wasted_ = 0;  // bytes hashed for packets that failed their MD5
  Md5Digest header_md5_{}, set_id_{};
  PacketType type_{};
  std::uint32_t exponent_ = 0;
  Md5 md5_;
  std::vector<std::uint8_t> body_;
};

// One input file of the chosen set, as the set records it and as it was found.
struct InputState {
  FileDescription fd;
  std::vector<SliceChecksum> sums;
  Source* source = nullptr;  // of the repairer's pool
  std::uint64_t actual_length = 0;
  std::vector<bool> usable;
  FileStatus status = FileStatus::kMissing;
  std::uint32_t first_slice = 0;  // index of its first slice among all input slices
};

// A recovery set whose files are all described, with the slice size it claims.
struct Candidate {
  const SetPackets* set = nullptr;
  std::vector<InputState> files;
  std::uint64_t slice_size = 0;
};

struct SliceRef {
  std::size_t file;
  std::uint64_t index;  // within the file
};

// Input slices of the chosen set: the ones to rebuild and the ones known, with their indices
// among all input slices.
struct SliceSort {
  std::vector<SliceRef> missing, known;
  std::vector<std::uint32_t> missing_g, known_g;
  std::vector<bool> rebuild;  // by file: not intact, so written anew
};

// missing = inverse(A) * (recovery + C * known): A and C hold constants to the chosen
// exponents, for the missing and for the known slices.
struct Equations {
  std::vector<std::uint32_t> chosen;          // exponents of the recovery slices used
  std::vector<std::vector<std::uint16_t>> a;  // inverse(A)
  std::vector<std::vector<std::uint16_t>> b;  // inverse(A) * C
};

// What the engine's callbacks write and hash, checked once it is done.
struct Rebuilt {
  explicit Rebuilt(std::size_t files) : sinks(files), sink_mutex(files), file_md5(files) {}
  std::vector<std::unique_ptr<Sink>> sinks;  // of the files to rebuild
  std::vector<std::mutex> sink_mutex;
  std::vector<Md5> file_md5;         // of a rebuilt file of one slice, hashed as written, in order
  std::vector<SliceRef> job_slices;  // the known slices the engine reads, in its order
  // Every known slice read is hashed again: one changed since the scan would make wrong bytes
  // of all that is rebuilt from it.
  std::vector<Md5> known_md5;
  std::vector<Md5> slice_md5;  // of the rebuilt slices
};

// Checks one input file, a step at a time: the whole file's MD5 first; only when that fails,
// each slice in place.
class InputChecker {
 public:
  InputChecker(InputState& in, std::uint64_t slice_size) : in_(in), s_(slice_size) {}

  // `buf` is lent by the caller for the step (a thread_local vector would be simpler, but MinGW's
  // destructors of those have crashed and hung threads at their exit).
  bool Step(std::uint64_t budget, Meter& meter, std::vector<std::uint8_t>& buf) {
    if (!in_.source) return true;
    if (buf.size() < kWindow) buf.resize(kWindow);
    while (budget > 0) {
      if (!slices_phase_) {
        if (pos_ == in_.actual_length) {
          if (in_.actual_length == in_.fd.length && whole_.Final() == in_.fd.md5) {
            in_.status = FileStatus::kIntact;
            in_.usable.assign(in_.sums.size(), true);
            return true;
          }
          in_.status = FileStatus::kDamaged;
          slices_phase_ = true;
          pos_ = 0;
          continue;
        }
        const std::size_t take = static_cast<std::size_t>(
            std::min<std::uint64_t>({buf.size(), in_.actual_length - pos_, budget}));
        in_.source->ReadAt(pos_, buf.data(), take);
        whole_.Update(buf.data(), take);
        pos_ += take;
        budget -= take;
        meter.Add(take);
        continue;
      }
      // A single slice of the recorded length whose file failed its MD5 is damaged for sure.
      if (slice_ == in_.sums.size() || (in_.sums.size() == 1 && in_.actual_length == in_.fd.length))
        return true;
      const std::uint64_t begin = slice_ * s_;
      const std::uint64_t real = std::min(s_, in_.fd.length - begin);
      if (in_.actual_length < begin + real) return true;  // this slice and the rest are cut off
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>({buf.size(), real - pos_, budget}));
      if (take) in_.source->ReadAt(begin + pos_, buf.data(), take);
      slice_md5_.Update(buf.data(), take);
      pos_ += take;
      budget -= take;
      meter.Add(take);
      if (pos_ == real) {
        // The zeros that pad the slice: in steps, as a set may claim a slice of any size.
        if (pad_ == 0) pad_ = s_ - real + 1;
        while (pad_ > 1 && budget > 0) {
          const std::uint64_t n = std::min({pad_ - 1, budget, kPadStep});
          slice_md5_.UpdateZeros(n);
          pad_ -= n;
          budget -= std::min(budget, n);
        }
        if (pad_ > 1) return false;
        pad_ = 0;
        in_.usable[slice_] = slice_md5_.Final() == in_.sums[slice_].md5;
        slice_md5_ = Md5();
        pos_ = 0;
        ++slice_;
      }
    }
    return false;
  }

 private:
  friend class CheckerGroup;

  InputState& in_;
  std::uint64_t s_;
  bool slices_phase_ = false;
  std::uint64_t pos_ = 0, slice_ = 0;
  std::uint64_t pad_ = 0;  // 1 + zeros still to hash for the slice, 0 before they start
  Md5 whole_, slice_md5_;
};

// Several input files checked by one thread: their whole-file MD5s side by side, in chunks of
// the length they all still have; then each on its own for what is left.
class CheckerGroup {
 public:
  explicit CheckerGroup(std::vector<InputChecker*> members) : members_(std::move(members)) {}

  bool Step(std::uint64_t budget, Meter& meter) {
    constexpr std::size_t kChunk = 32 * 1024;
    for (;;) {
      std::vector<InputChecker*> whole;
      std::uint64_t n = kChunk;
      for (InputChecker* c : members_)
        if (c->in_.source && !c->slices_phase_ && c->pos_ < c->in_.actual_length) {
          whole.push_back(c);
          n = std::min(n, c->in_.actual_length - c->pos_);
        }
      if (whole.size() < 2 || budget < n * whole.size()) break;
      buf_.resize(whole.size() * kChunk);
      std::vector<Md5*> md5;
      std::vector<const std::uint8_t*> data;
      for (std::size_t k = 0; k < whole.size(); ++k) {
        std::uint8_t* p = buf_.data() + k * kChunk;
        whole[k]->in_.source->ReadAt(whole[k]->pos_, p, static_cast<std::size_t>(n));
        md5.push_back(&whole[k]->whole_);
        data.push_back(p);
        whole[k]->pos_ += n;
      }
      Md5UpdateMany(md5.data(), data.data(), md5.size(), static_cast<std::size_t>(n));
      meter.Add(n * whole.size());
      budget -= n * whole.size();
    }
    // What is left (damaged files' slices, a last file alone) goes one by one.
    const std::uint64_t share = std::max<std::uint64_t>(budget / members_.size(), kWindow);
    bool done = true;
    for (InputChecker* c : members_) done &= c->Step(share, meter, buf_);
    if (done) std::vector<std::uint8_t>().swap(buf_);
    return done;
  }

 private:
  std::vector<InputChecker*> members_;
  std::vector<std::uint8_t> buf_;
};

// Runs every stepper to its end, reporting progress between steps; false when stopped. At most
// one stepper per thread is under way at a time, so their buffers stay few.
template <typename Stepper>
bool RunSteps(std::vector<Stepper>& steppers, Workers& workers, Meter& meter) {
  std::vector<std::size_t> active;
  std::size_t next = 0;
  while (next < steppers.size() || !active.empty()) {
    while (active.size() < workers.Size() && next < steppers.size()) active.push_back(next++);
    std::vector<char> done(active.size(), 0);
    workers.Run(active.size(),
                [&](std::size_t t) { done[t] = steppers[active[t]].Step(kStepBytes, meter); });
    std::vector<std::size_t> still;
    for (std::size_t t = 0; t < active.size(); ++t)
      if (!done[t]) still.push_back(active[t]);
    active.swap(still);
    if (!meter.Report()) return false;
  }
  return true;
}

// Asks the progress callback whether to go on, every so many steps of work done on the
// caller's thread (each step a row operation of at most 32768 products: well under a
// millisecond).
class StopCheck {
 public:
  explicit StopCheck(const ProgressFn& fn) : fn_(fn) {}
  // False once the callback asked to stop.
  bool Go() {
    if (stopped_) return false;
    if (!fn_ || ++steps_ % 64) return true;
    stopped_ = !fn_(0, 1);
    return !stopped_;
  }
  bool Stopped() const { return stopped_; }

 private:
  const ProgressFn& fn_;
  std::uint64_t steps_ = 0;
  bool stopped_ = false;
};

// Inverts the square matrix a in place; false when it is singular or when stopped (told by
// `check`).
bool Invert(std::vector<std::vector<std::uint16_t>>& a, StopCheck& check) {
  const std::size_t n = a.size();
  std::vector<std::vector<std::uint16_t>> inv(n, std::vector<std::uint16_t>(n, 0));
  for (std::size_t i = 0; i < n; ++i) inv[i][i] = 1;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    while (p < n && a[p][c] == 0) ++p;
    if (p == n) return false;
    std::swap(a[p], a[c]);
    std::swap(inv[p], inv[c]);
    const std::uint16_t f = GfInv(a[c][c]);
    for (std::size_t k = 0; k < n; ++k) {
      a[c][k] = GfMul(a[c][k], f);
      inv[c][k] = GfMul(inv[c][k], f);
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c || a[r][c] == 0) continue;
      if (!check.Go()) return false;
      const std::uint16_t g = a[r][c];
      for (std::size_t k = 0; k < n; ++k) {
        a[r][k] ^= GfMul(g, a[c][k]);
        inv[r][k] ^= GfMul(g, inv[c][k]);
      }
    }
  }
  a.swap(inv);
  return true;
}

}  // namespace

bool ScanReport::AllIntact() const {
  if (!set_found) return false;
  for (const auto& f : files)
    if (f.status != FileStatus::kIntact) return false;
  return true;
}

std::string ScanReport::Summary() const {
  if (!set_found) {
    std::string s = "no usable PAR 2.0 recovery set found";
    if (!creator.empty()) s += " (created by: " + creator + ")";
    return s;
  }
  std::size_t bad = 0;
  for (const auto& f : files) bad += f.status != FileStatus::kIntact;
  if (bad == 0) return "all " + std::to_string(files.size()) + " files are intact";
  return std::to_string(bad) + (bad == 1 ? " file" : " files") +
         " damaged or missing: " + std::to_string(missing_slices) + " slices missing, " +
         std::to_string(recovery_slices) +
         " recovery slices available: " + (Repairable() ? "can repair" : "cannot repair");
}

struct Repairer::Impl {
  Folder& folder;
  Options options;
  std::unique_ptr<SourcePool> pool;
  std::vector<Source*> recovery_sources;
  Collected collected;
  ScanReport report;
  std::uint64_t slice_size = 0;
  std::vector<InputState> inputs;  // the chosen set's files in main packet order
  std::map<std::uint32_t, RecoveryRef> recovery;
  bool scanned = false;

  Impl(Folder& f, const Options& o) : folder(f), options(o) {}

  // The set's files in main packet order; nullopt when a description is missing or unusable,
  // or (with `beyond` set) when the set has more slices than the format holds.
  std::optional<std::vector<InputState>> Describe(const SetPackets& set, std::uint64_t& s,
                                                  bool& beyond) {
    if (!set.main) return std::nullopt;
    const std::vector<std::uint8_t>& m = *set.main;
    s = GetLe(m.data(), 8);
    const std::uint64_t count = GetLe(m.data() + 8, 4);
    if (s == 0 || s % 4 || m.size() < 12 + 16 * count) return std::nullopt;
    std::vector<InputState> files;
    std::uint64_t slices = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      Md5Digest id;
      std::memcpy(id.data(), m.data() + 12 + 16 * i, 16);
      const auto fd = set.descriptions.find(id);
      const auto sums = set.checksums.find(id);
      if (fd == set.descriptions.end() || sums == set.checksums.end()) return std::nullopt;
      if (!IsPlainName(fd->second.name)) return std::nullopt;
      if (sums->second.size() != SlicesOf(fd->second.length, s)) return std::nullopt;
      InputState in;
      in.fd = fd->second;
      in.sums = sums->second;
      in.usable.assign(in.sums.size(), false);
      in.first_slice = static_cast<std::uint32_t>(slices);
      slices += in.sums.size();
      if (slices > kMaxInputSlices) {
        beyond = true;
        return std::nullopt;
      }
      files.push_back(std::move(in));
    }
    return files;
  }

  // Opens the recovery files; their total length. `largest` grows to the longest.
  std::uint64_t OpenRecoveryFiles(const std::vector<std::string>& names, std::uint64_t& largest) {
    recovery_sources.clear();
    std::uint64_t total = 0;
    for (const std::string& name : names) {
      Source* src = pool->Open(name);
      if (!src) continue;
      total += src->Length();
      largest = std::max(largest, src->Length());
      recovery_sources.push_back(src);
    }
    return total;
  }

  // Gathers the intact packets of every recovery file; false when stopped.
  bool CollectPackets(Workers& workers, Meter& meter) {
    std::vector<PacketScanner> scanners;
    for (std::size_t i = 0; i < recovery_sources.size(); ++i)
      scanners.emplace_back(*recovery_sources[i], i, collected);
    return RunSteps(scanners, workers, meter);
  }

  // The sets whose files are all described, most recovery slices first. `ignored` counts the
  // sets with more slices than the format holds.
  std::vector<Candidate> Candidates(std::string& creator, std::uint32_t& ignored) {
    std::vector<Candidate> candidates;
    for (const auto& [id, set] : collected.sets) {
      if (creator.empty()) creator = set.creator;
      std::uint64_t s = 0;
      bool beyond = false;
      auto files = Describe(set, s, beyond);
      ignored += beyond;
      if (!files) continue;
      candidates.push_back({&set, std::move(*files), s});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                       return a.set->recovery.size() > b.set->recovery.size();
                     });
    return candidates;
  }

  // Opens the set's files that are here; their total length. `largest` grows to the longest.
  std::uint64_t OpenInputs(std::vector<InputState>& files, std::uint64_t& largest) {
    std::uint64_t total = 0;
    for (auto& in : files) {
      in.source = pool->Open(in.fd.name);
      if (in.source) {
        in.actual_length = in.source->Length();
        total += in.actual_length;
        largest = std::max(largest, in.actual_length);
      }
    }
    return total;
  }

  // Checks the files against the set, several side by side per thread; false when stopped.
  bool CheckInputs(std::vector<InputState>& files, std::uint64_t s, Workers& workers,
                   Meter& meter) {
    std::vector<InputChecker> checkers;
    for (auto& in : files) checkers.emplace_back(in, s);
    const std::size_t lanes = std::clamp<std::size_t>(
        (checkers.size() + workers.Size() - 1) / workers.Size(), 1, Md5Lanes());
    std::vector<CheckerGroup> groups;
    for (std::size_t g = 0; g < checkers.size(); g += lanes) {
      std::vector<InputChecker*> members;
      for (std::size_t k = g; k < std::min(checkers.size(), g + lanes); ++k)
        members.push_back(&checkers[k]);
      groups.emplace_back(std::move(members));
    }
    return RunSteps(groups, workers, meter);
  }

  // What the check of a candidate found; `usable` gets its recovery slices of its slice size.
  static ScanReport Judge(const Candidate& c, std::map<std::uint32_t, RecoveryRef>& usable) {
    ScanReport r;
    r.set_found = true;
    r.creator = c.set->creator;
    r.slice_size = c.slice_size;
    for (const auto& [e, ref] : c.set->recovery)
      if (ref.length == c.slice_size) usable.emplace(e, ref);
    r.recovery_slices = static_cast<std::uint32_t>(usable.size());
    for (const auto& in : c.files) {
      FileCheck fc{
          in.fd.name, in.fd.length, in.status, static_cast<std::uint32_t>(in.sums.size()),
          static_cast<std::uint32_t>(std::count(in.usable.begin(), in.usable.end(), true))};
      r.missing_slices += fc.slices - fc.usable_slices;
      r.files.push_back(fc);
    }
    return r;
  }

  Status Scan(const std::vector<std::string>& names) {
    Workers workers(options.threads);
    // Files are opened through the pool, which keeps few open at once.
    pool = std::make_unique<SourcePool>(folder);
    std::uint64_t largest = 0;
    // One count of bytes over both phases: the recovery files, then the inputs.
    Meter meter(options.progress, OpenRecoveryFiles(names, largest));
    if (!CollectPackets(workers, meter)) return Status::kStopped;

    std::string creator;
    std::uint32_t ignored = 0;
    std::vector<Candidate> candidates = Candidates(creator, ignored);
    report = ScanReport();
    report.creator = creator;
    report.sets_ignored = ignored;
    // The first candidate that is intact or repairable wins, else the one missing the fewest
    // slices beyond what it can rebuild.
    bool have_best = false;
    std::int64_t best_shortfall = 0;
    for (Candidate& c : candidates) {
      std::uint64_t largest_input = 0;
      const std::uint64_t total = OpenInputs(c.files, largest_input);
      // A slice is never larger than the set's largest file, and a recovery slice lies whole
      // in a recovery file: a slice larger than every file here is a claim nothing backs, and
      // checking by it would hash its zero padding for nothing (a terabyte for a claim of
      // 2^40 bytes).
      if (c.slice_size > Pad4(std::max(largest, largest_input))) {
        ++ignored;
        continue;
      }
      meter.Grow(total);
      if (!CheckInputs(c.files, c.slice_size, workers, meter)) return Status::kStopped;
      std::map<std::uint32_t, RecoveryRef> usable_recovery;
      const ScanReport r = Judge(c, usable_recovery);
      const std::int64_t shortfall = static_cast<std::int64_t>(r.missing_slices) -
                                     static_cast<std::int64_t>(r.recovery_slices);
      if (!have_best || shortfall < best_shortfall) {
        have_best = true;
        best_shortfall = shortfall;
        report = r;
        inputs = std::move(c.files);
        slice_size = c.slice_size;
        recovery = std::move(usable_recovery);
      }
      if (r.Repairable()) break;
    }
    report.sets_ignored = ignored;
    scanned = true;
    return Status::kDone;
  }

  SliceSort SortSlices() const {
    SliceSort sort;
    sort.rebuild.assign(inputs.size(), false);
    for (std::size_t f = 0; f < inputs.size(); ++f) {
      const InputState& in = inputs[f];
      sort.rebuild[f] = in.status != FileStatus::kIntact;
      for (std::uint64_t k = 0; k < in.sums.size(); ++k) {
        const std::uint32_t g = in.first_slice + static_cast<std::uint32_t>(k);
        if (in.usable[k]) {
          sort.known.push_back({f, k});
          sort.known_g.push_back(g);
        } else {
          sort.missing.push_back({f, k});
          sort.missing_g.push_back(g);
        }
      }
    }
    return sort;
  }

  // Recovery slices whose rows are independent, found by eliminating as they come; false when
  // stopped.
  bool ChooseRecovery(const std::vector<std::uint32_t>& missing_g, StopCheck& check,
                      std::vector<std::uint32_t>& chosen) const {
    const std::size_t l = missing_g.size();
    if (!l) return true;
    std::vector<std::uint16_t> log_c(l);
    for (std::size_t m = 0; m < l; ++m)
      log_c[m] = static_cast<std::uint16_t>(GfLog(InputConstant(missing_g[m])));
    std::vector<std::vector<std::uint16_t>> basis;  // rows reduced, basis[i] has pivot pivots[i]
    std::vector<std::size_t> pivots;
    for (const auto& [e, ref] : recovery) {
      std::vector<std::uint16_t> row(l);
      for (std::size_t m = 0; m < l; ++m)
        row[m] = GfExp(static_cast<std::uint32_t>(std::uint64_t{log_c[m]} * e % kGfOrder));
      for (std::size_t b = 0; b < basis.size(); ++b) {
        const std::uint16_t f = row[pivots[b]];
        if (!f) continue;
        if (!check.Go()) return false;
        for (std::size_t m = 0; m < l; ++m) row[m] ^= GfMul(f, basis[b][m]);
      }
      std::size_t p = 0;
      while (p < l && row[p] == 0) ++p;
      if (p == l) continue;
      const std::uint16_t inv = GfInv(row[p]);
      for (auto& x : row) x = GfMul(x, inv);
      basis.push_back(std::move(row));
      pivots.push_back(p);
      chosen.push_back(e);
      if (chosen.size() == l) break;
    }
    if (chosen.size() < l)
      throw Par2Error(Par2ErrorKind::kRecoveryUnusable,
                      "the recovery slices found cannot rebuild these " + std::to_string(l) +
                          " slices (their equations are dependent)");
    return true;
  }

  // Fills in the matrices of `eq` for its chosen exponents; false when stopped.
  bool Solve(const SliceSort& sort, const GfKernel& kernel, StopCheck& check, Equations& eq) const {
    const std::size_t l = sort.missing.size();
    const std::size_t known = sort.known.size();
    std::vector<std::vector<std::uint16_t>>& a = eq.a;
    a.assign(l, std::vector<std::uint16_t>(l));
    std::vector<std::vector<std::uint16_t>> c(l, std::vector<std::uint16_t>(known));
    for (std::size_t r = 0; r < l; ++r) {
      if (!check.Go()) return false;
      const std::uint64_t e = eq.chosen[r];
      for (std::size_t m = 0; m < l; ++m)
        a[r][m] = GfExp(
            static_cast<std::uint32_t>(GfLog(InputConstant(sort.missing_g[m])) * e % kGfOrder));
      for (std::size_t k = 0; k < known; ++k)
        c[r][k] =
            GfExp(static_cast<std::uint32_t>(GfLog(InputConstant(sort.known_g[k])) * e % kGfOrder));
    }
    if (!Invert(a, check)) {
      if (check.Stopped()) return false;
      throw Par2Error(Par2ErrorKind::kRecoveryUnusable, "the recovery matrix is singular");
    }
    // b = A' * C, some rows at a time so that a stop is seen in between. At least 64 rows, at
    // most all of them (fewer than 64 lost: all at once; a clamp would be given bounds the
    // wrong way round).
    const std::uint64_t per_row = std::uint64_t{l} * known + 1;
    const std::size_t rows = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::max<std::uint64_t>((std::uint64_t{1} << 28) / per_row, 64), l ? l : 1));
    for (std::size_t r = 0; r < l; r += rows) {
      const std::vector<std::vector<std::uint16_t>> part(
          a.begin() + static_cast<std::ptrdiff_t>(r),
          a.begin() + static_cast<std::ptrdiff_t>(std::min(l, r + rows)));
      for (auto& row : GfMatrixProduct(part, c, known, kernel)) eq.b.push_back(std::move(row));
      if (options.progress && !options.progress(0, 1)) return false;
    }
    return true;
  }

  // Writes what of bytes [col, col + n) of a slice lies within its file.
  void PassOn(Rebuilt& out, const SliceRef& ref, std::uint64_t col, const std::uint8_t* data,
              std::size_t n) const {
    const InputState& in = inputs[ref.file];
    const std::uint64_t real = std::min(slice_size, in.fd.length - ref.index * slice_size);
    if (col >= real) return;
    const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, real - col));
    {
      std::lock_guard<std::mutex> lock(out.sink_mutex[ref.file]);
      out.sinks[ref.file]->WriteAt(ref.index * slice_size + col, data, k);
    }
    if (in.sums.size() == 1) out.file_md5[ref.file].Update(data, k);
  }

  // The known slices and the chosen recovery slices in, the missing slices out; both written
  // into the files rebuilt. The callbacks keep references to all three arguments.
  EngineJob MakeJob(const SliceSort& sort, const Equations& eq, Rebuilt& out) const {
    const std::uint64_t s = slice_size;
    const std::size_t l = sort.missing.size();
    EngineJob job;
    job.slice_size = s;
    for (const SliceRef& ref : sort.known) {
      const InputState& in = inputs[ref.file];
      // With nothing to compute, only the kept slices of damaged files are read.
      if (l == 0 && !sort.rebuild[ref.file]) continue;
      job.inputs.push_back({in.source, ref.index * s, std::min(s, in.fd.length - ref.index * s)});
      out.job_slices.push_back(ref);
    }
    const std::size_t n_known = job.inputs.size();
    for (std::uint32_t e : eq.chosen) {
      const RecoveryRef& ref = recovery.at(e);
      job.inputs.push_back({recovery_sources[ref.file], ref.offset, s});
    }
    job.outputs = l;
    job.coef = [&eq, n_known](std::size_t m, std::size_t i) -> std::uint16_t {
      return i < n_known ? eq.b[m][i] : eq.a[m][i - n_known];
    };
    out.known_md5.resize(n_known);
    job.on_inputs = [this, &sort, &out, n_known](const std::size_t* ids, std::size_t count,
                                                 std::uint64_t col, const std::uint8_t* const* data,
                                                 std::size_t n) {
      std::vector<Md5*> md5;
      std::vector<const std::uint8_t*> known_data;
      for (std::size_t k = 0; k < count; ++k) {
        if (ids[k] >= n_known) continue;
        md5.push_back(&out.known_md5[ids[k]]);
        known_data.push_back(data[k]);
        const SliceRef& ref = out.job_slices[ids[k]];
        if (sort.rebuild[ref.file]) PassOn(out, ref, col, data[k], n);
      }
      Md5UpdateMany(md5.data(), known_data.data(), md5.size(), n);
    };
    out.slice_md5.resize(l);
    job.on_outputs = [this, &sort, &out](const std::size_t* ids, std::size_t count,
                                         std::uint64_t col, const std::uint8_t* const* data,
                                         std::size_t n) {
      std::vector<Md5*> md5;
      for (std::size_t k = 0; k < count; ++k) md5.push_back(&out.slice_md5[ids[k]]);
      Md5UpdateMany(md5.data(), data, count, n);
      for (std::size_t k = 0; k < count; ++k) PassOn(out, sort.missing[ids[k]], col, data[k], n);
    };
    return job;
  }

  // Bytes the engine reads, and those read back after it.
  std::uint64_t WorkOf(const EngineJob& job, const std::vector<bool>& rebuild) const {
    std::uint64_t total = 0;
    for (const auto& in : job.inputs) total += in.length;
    for (std::size_t f = 0; f < inputs.size(); ++f)
      if (rebuild[f] && inputs[f].sums.size() > 1) total += inputs[f].fd.length;
    return total;
  }

  // Throws when a known slice changed since the scan or a rebuilt one is wrong.
  void CheckSlices(const SliceSort& sort, Rebuilt& out) const {
    for (std::size_t k = 0; k < out.job_slices.size(); ++k) {
      const InputState& in = inputs[out.job_slices[k].file];
      if (out.known_md5[k].Final() != in.sums[out.job_slices[k].index].md5)
        throw Par2Error(Par2ErrorKind::kInputChanged,
                        "slice " + std::to_string(out.job_slices[k].index) + " of \"" + in.fd.name +
                            "\" changed since it was checked");
    }
    for (std::size_t m = 0; m < sort.missing.size(); ++m) {
      const InputState& in = inputs[sort.missing[m].file];
      if (out.slice_md5[m].Final() != in.sums[sort.missing[m].index].md5)
        throw Par2Error(Par2ErrorKind::kRebuiltMismatch,
                        "rebuilt slice " + std::to_string(sort.missing[m].index) + " of \"" +
                            in.fd.name + "\" does not match its checksum");
    }
  }

  // Files of several slices were written out of order: reads them back, a step at a time, into
  // their MD5s; false when stopped.
  bool ReadBack(const std::vector<bool>& rebuild, Rebuilt& out, Workers& workers,
                Meter& meter) const {
    std::vector<std::size_t> read_back;
    for (std::size_t f = 0; f < inputs.size(); ++f)
      if (rebuild[f] && inputs[f].sums.size() > 1) read_back.push_back(f);
    std::vector<std::uint64_t> read_at(inputs.size(), 0);
    for (std::size_t next = 0; next < read_back.size();) {
      const std::size_t count = std::min<std::size_t>(workers.Size(), read_back.size() - next);
      std::vector<char> finished(count, 0);
      workers.Run(count, [&](std::size_t t) {
        const std::size_t f = read_back[next + t];
        std::vector<std::uint8_t> buf(kWindow);
        const std::uint64_t length = inputs[f].fd.length;
        for (std::uint64_t step = 0; read_at[f] < length && step < kStepBytes;) {
          const std::size_t k =
              static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, length - read_at[f]));
          {
            std::lock_guard<std::mutex> lock(out.sink_mutex[f]);
            out.sinks[f]->ReadAt(read_at[f], buf.data(), k);
          }
          out.file_md5[f].Update(buf.data(), k);
          read_at[f] += k;
          step += k;
          meter.Add(k);
        }
        finished[t] = read_at[f] == length;
      });
      if (!meter.Report()) return false;
      // The files finished move out of the way; the rest go on in the next round.
      std::vector<std::size_t> still;
      for (std::size_t t = 0; t < count; ++t)
        if (!finished[t]) still.push_back(read_back[next + t]);
      std::copy(still.begin(), still.end(),
                read_back.begin() + static_cast<std::ptrdiff_t>(next + count - still.size()));
      next += count - still.size();
    }
    return true;
  }

  Status Repair() {
    if (!scanned) throw Par2Error(Par2ErrorKind::kInternal, "Repair before Scan");
    if (!report.Repairable()) return Status::kImpossible;
    if (report.AllIntact()) return Status::kDone;
    Workers workers(options.threads);
    const GfKernel& kernel = options.kernel ? *options.kernel : BestKernel();
    const SliceSort sort = SortSlices();
    // The matrix work below runs on this thread and may be long for many lost slices.
    StopCheck check(options.progress);
    Equations eq;
    if (!ChooseRecovery(sort.missing_g, check, eq.chosen)) return Status::kStopped;
    if (!Solve(sort, kernel, check, eq)) return Status::kStopped;

    Rebuilt out(inputs.size());
    for (std::size_t f = 0; f < inputs.size(); ++f)
      if (sort.rebuild[f]) out.sinks[f] = folder.OpenWrite(inputs[f].fd.name);
    const EngineJob job = MakeJob(sort, eq, out);
    Meter meter(options.progress, WorkOf(job, sort.rebuild));
    if (!RunEngine(job, workers, kernel, options.memory, meter)) return Status::kStopped;
    CheckSlices(sort, out);
    if (!ReadBack(sort.rebuild, out, workers, meter)) return Status::kStopped;
    for (std::size_t f = 0; f < inputs.size(); ++f)
      if (sort.rebuild[f] && out.file_md5[f].Final() != inputs[f].fd.md5)
        throw Par2Error(Par2ErrorKind::kRebuiltMismatch,
                        "rebuilt \"" + inputs[f].fd.name + "\" does not match its MD5");
    meter.Report();
    return Status::kDone;
  }
};

Repairer::Repairer(Folder& folder, const Options& options)
    : impl_(std::make_unique<Impl>(folder, options)) {}
Repairer::~Repairer() = default;
Status Repairer::Scan(const std::vector<std::string>& recovery_files) {
  return impl_->Scan(recovery_files);
}
const ScanReport& Repairer::Report() const { return impl_->report; }
Status Repairer::Repair() { return impl_->Repair(); }

}  // namespace velmo::par2
