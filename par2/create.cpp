// Planning and writing the recovery files of a set.
#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "engine.h"
#include "gf16.h"
#include "packets.h"
#include "par2.h"
#include "set_layout.h"

namespace velmo::par2 {
namespace {

// A number already as wide as `width` comes back whole. The test before the subtraction keeps the
// unsigned difference from wrapping round: Padded(7, 2) is "07" and Padded(123, 2) is "123".
std::string Padded(std::uint64_t v, std::size_t width) {
  std::string s = std::to_string(v);
  return std::string(width > s.size() ? width - s.size() : 0, '0') + s;
}

// Progress steps of at most this much per file, so a stop is seen in time.
constexpr std::uint64_t kHashStep = 64u << 20;
constexpr std::size_t kReadChunk = 1u << 20;

}  // namespace

// Compares from byte 15 down to byte 0, so an id ranks as a little-endian 128-bit number. This
// order decides the main packet, and through it the set id and every slice's constant. Equal ids
// give false, as std::sort needs.
bool IdLess(const Md5Digest& a, const Md5Digest& b) {
  for (int i = 15; i >= 0; --i)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

// Counts slices rounded up, so a last partial slice has a checksum entry too: 2500 bytes in slices
// of 1000 make (2500 + 999) / 1000 = 3. The creator packet is not in this sum; the planner adds
// it.
std::uint64_t CriticalSize(const std::vector<InputFile>& inputs, std::uint64_t slice_size) {
  std::uint64_t size = MainPacketSize(inputs.size());
  for (const auto& f : inputs)
    size += FileDescPacketSize(f.name) + IfscPacketSize((f.length + slice_size - 1) / slice_size);
  return size;
}

std::uint64_t Plan::TotalSize() const {
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  return total;
}

Plan PlanRecovery(const std::vector<InputFile>& inputs, std::uint32_t recovery_pieces,
                  std::uint64_t piece_size, const std::string& base_name,
                  const std::string& creator) {
  return PlanWithSliceLimit(inputs, recovery_pieces, piece_size, kMaxSliceSize, base_name, creator);
}

// Computes everything from names and lengths and opens no file. With a limit of 1000, a piece of
// 2500 gets q = 3499 / 1000 = 3 slices of 2502 / 3 = 834 bytes, padded to 836.
Plan PlanWithSliceLimit(const std::vector<InputFile>& inputs, std::uint32_t recovery_pieces,
                        std::uint64_t piece_size, std::uint64_t max_slice,
                        const std::string& base_name, const std::string& creator) {
  if (piece_size == 0) throw Par2Error(Par2ErrorKind::kUnrepresentable, "the piece size is 0");
  if (inputs.empty()) throw Par2Error(Par2ErrorKind::kUnrepresentable, "no files to protect");
  Plan plan;
  plan.inputs = inputs;
  plan.creator = creator;
  const std::uint64_t q = (piece_size + max_slice - 1) / max_slice;
  plan.slices_per_piece = static_cast<std::uint32_t>(q);
  // Both roundings go up, so q slices always cover a whole piece and q recovery slices can stand
  // in for one lost piece.
  plan.slice_size = Pad4((piece_size + q - 1) / q);
  std::set<std::string> names;
  std::uint64_t slices = 0;
  for (const auto& f : inputs) {
    if (f.name.empty() || !names.insert(f.name).second)
      throw Par2Error(Par2ErrorKind::kUnrepresentable,
                      "empty or repeated file name \"" + f.name + "\"");
    // An empty file would have no slice, and WriteRecovery takes a hashed count of 0 to mean that
    // a file has not been started.
    if (f.length == 0)
      throw Par2Error(Par2ErrorKind::kUnrepresentable, "empty file \"" + f.name + "\"");
    slices += (f.length + plan.slice_size - 1) / plan.slice_size;
  }
  if (slices > kMaxInputSlices)
    throw Par2Error(Par2ErrorKind::kUnrepresentable,
                    std::to_string(slices) + " input slices, over PAR 2.0's 32768");
  plan.input_slices = static_cast<std::uint32_t>(slices);
  const std::uint64_t recovery = q * recovery_pieces;
  if (recovery > kMaxRecoverySlices)
    throw Par2Error(Par2ErrorKind::kUnrepresentable,
                    std::to_string(recovery) + " recovery slices, over 32768");
  plan.recovery_slices = static_cast<std::uint32_t>(recovery);

  const std::uint64_t common = CriticalSize(inputs, plan.slice_size) + CreatorPacketSize(creator);
  plan.files.push_back({base_name + ".par2", common, 0, 0});
  // The width comes from the number of recovery slices, not from the highest exponent: 10 slices
  // are numbered 00 to 09, and 100 are numbered 000 to 099.
  const std::size_t first_width = std::to_string(recovery).size();
  const std::size_t count_width = std::to_string(q).size();
  for (std::uint32_t v = 0; v < recovery_pieces; ++v) {
    const std::uint32_t first = static_cast<std::uint32_t>(v * q);
    // Volume v holds the exponents v * q to v * q + q - 1, then a copy of the common packets.
    // WriteRecovery depends on this layout for its offsets and checks the size at the end.
    plan.files.push_back(
        {base_name + ".vol" + Padded(first, first_width) + "+" + Padded(q, count_width) + ".par2",
         q * RecoveryPacketSize(plan.slice_size) + common, first, static_cast<std::uint32_t>(q)});
  }
  return plan;
}

// Works in four stages: hash the inputs, derive the ids and the slice order, run the engine over
// all slices, then write headers and common packets. The ids need the hashes, the constants need
// the order, and a recovery packet's header needs the MD5 of its finished data. A stop while
// hashing comes before any output is opened; a stop in the engine leaves volumes without headers.
Status WriteRecovery(const Plan& plan, Folder& folder, const Options& options) {
  const GfKernel& kernel = options.kernel ? *options.kernel : BestKernel();
  const std::uint64_t s = plan.slice_size;
  const std::size_t n = plan.inputs.size();

  std::vector<std::unique_ptr<Source>> sources(n);
  std::vector<std::uint64_t> slice_count(n);
  std::uint64_t total = 0;
  for (std::size_t f = 0; f < n; ++f) {
    const InputFile& in = plan.inputs[f];
    sources[f] = folder.OpenRead(in.name);
    // The planned slice counts and file sizes hold only for these exact lengths.
    if (!sources[f] || sources[f]->Length() != in.length)
      throw Par2Error(Par2ErrorKind::kInputChanged,
                      "\"" + in.name + "\" is missing or has changed");
    slice_count[f] = (in.length + s - 1) / s;
    // A file of several slices is read in full twice, once for its own MD5 below and once by the
    // engine, so it counts double.
    total += in.length * (slice_count[f] > 1 ? 2 : 1);
  }
  Meter meter(options.progress, total);
  Workers workers(options.threads);

  // The first 16 KiB's MD5 of every file, and the whole file's MD5 for files of several slices:
  // the engine sees those in column order, not in file order.
  std::vector<FileDescription> fd(n);
  std::vector<Md5> whole(n);
  std::vector<std::uint64_t> hashed(n, 0);
  for (bool more = true; more;) {
    std::vector<std::size_t> todo;
    // Each file is listed at most once per round, so a single worker touches its hash state and no
    // lock is needed. Files of one slice are listed only in the first round.
    for (std::size_t f = 0; f < n; ++f)
      if (hashed[f] == 0 || (slice_count[f] > 1 && hashed[f] < plan.inputs[f].length))
        todo.push_back(f);
    workers.Run(todo.size(), [&](std::size_t t) {
      const std::size_t f = todo[t];
      const std::uint64_t len = plan.inputs[f].length;
      std::vector<std::uint8_t> buf(static_cast<std::size_t>(
          std::min<std::uint64_t>(slice_count[f] > 1 ? kReadChunk : 16384, len)));
      if (hashed[f] == 0) {
        const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(16384, len));
        sources[f]->ReadAt(0, buf.data(), first);
        fd[f].md5_16k = Md5Of(buf.data(), first);
        if (slice_count[f] == 1) {
          // Marks the file as finished, though its full MD5 is still missing: on_inputs takes that
          // from the slice's running hash, which saves a second read.
          hashed[f] = len;
          return;
        }
      }
      // Starts again at offset 0, because the 16 KiB read above went into a separate hash. That
      // short read is not counted in the meter either.
      const std::uint64_t end = std::min(len, hashed[f] + kHashStep);
      while (hashed[f] < end) {
        const std::size_t k =
            static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), end - hashed[f]));
        sources[f]->ReadAt(hashed[f], buf.data(), k);
        whole[f].Update(buf.data(), k);
        hashed[f] += k;
        meter.Add(k);
      }
    });
    more = false;
    for (std::size_t f = 0; f < n; ++f) more |= hashed[f] < plan.inputs[f].length;
    if (!meter.Report()) return Status::kStopped;
  }

  std::vector<std::size_t> order(n);
  for (std::size_t f = 0; f < n; ++f) {
    fd[f].name = plan.inputs[f].name;
    fd[f].length = plan.inputs[f].length;
    fd[f].id = FileId(fd[f].md5_16k, fd[f].length, fd[f].name);
    if (slice_count[f] > 1) fd[f].md5 = whole[f].Final();
    order[f] = f;
  }
  // Only `order` is sorted; `fd`, `sources` and `slice_count` stay indexed by the plan's order.
  // The ids do not depend on the full MD5, which one-slice files still lack here.
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return IdLess(fd[a].id, fd[b].id); });
  std::vector<Md5Digest> ids;
  for (std::size_t f : order) ids.push_back(fd[f].id);
  const std::vector<std::uint8_t> main_body = MainBody(s, ids);
  const Md5Digest set_id = Md5Of(main_body.data(), main_body.size());

  // Slices in the order of the main packet: that order gives each its constant.
  struct SliceState {
    std::size_t file;
    std::uint64_t index;
    Md5 md5;
    Crc32 crc;
  };
  EngineJob job;
  job.slice_size = s;
  std::vector<SliceState> state;
  std::vector<std::uint16_t> constant_log;
  for (std::size_t f : order)
    for (std::uint64_t k = 0; k < slice_count[f]; ++k) {
      // The last slice gives only its real bytes: a file of 2500 in slices of 1000 yields lengths
      // 1000, 1000 and 500.
      job.inputs.push_back({sources[f].get(), k * s, std::min(s, fd[f].length - k * s)});
      state.push_back({f, k, Md5(), Crc32()});
      // Keeping the logarithm makes each power in `coef` one multiplication modulo the group
      // order.
      constant_log.push_back(static_cast<std::uint16_t>(
          GfLog(InputConstant(static_cast<std::uint32_t>(state.size() - 1)))));
    }

  const std::uint32_t q = plan.slices_per_piece;
  std::vector<std::unique_ptr<Sink>> sinks;
  for (const PlannedFile& pf : plan.files) sinks.push_back(folder.OpenWrite(pf.name));
  std::vector<std::mutex> sink_mutex(sinks.size());
  std::vector<Md5> recovery_md5(plan.recovery_slices);
  std::vector<std::uint8_t> exponent(4);
  // A recovery packet's MD5 covers the set id, type and exponent before the data, so these go in
  // first and on_outputs only has to append.
  for (std::uint32_t e = 0; e < plan.recovery_slices; ++e) {
    PutLe(exponent.data(), e, 4);
    recovery_md5[e].Update(set_id.data(), 16);
    recovery_md5[e].Update(kRecoveryType.data(), 16);
    recovery_md5[e].Update(exponent.data(), 4);
  }
  // With q = 3, exponent 7 is packet 7 % 3 = 1 of its volume, and on_outputs picks sink 1 + 7 / 3
  // = 3.
  auto recovery_offset = [&](std::uint32_t e) { return (e % q) * RecoveryPacketSize(s); };

  job.outputs = plan.recovery_slices;
  // The coefficient is the input's constant raised to the power e, so exponent 0 gives 1 for every
  // input.
  job.coef = [&](std::size_t e, std::size_t i) {
    return GfExp(
        static_cast<std::uint32_t>(constant_log[i] * static_cast<std::uint64_t>(e) % kGfOrder));
  };
  // The MD5 and CRC states run on from call to call without a lock, so the chunks of one slice
  // must come in column order and never at the same time.
  job.on_inputs = [&](const std::size_t* ids, std::size_t count, std::uint64_t col,
                      const std::uint8_t* const* data, std::size_t len) {
    // Slices hashed side by side, grouped by where in this chunk their file ends (if it does:
    // with one slice, the file's MD5 is the slice's stopped there).
    std::map<std::size_t, std::vector<std::size_t>> by_end;
    for (std::size_t k = 0; k < count; ++k) {
      SliceState& st = state[ids[k]];
      st.crc.Update(data[k], len);
      const std::uint64_t real = job.inputs[ids[k]].length;
      const bool ends = slice_count[st.file] == 1 && col <= real && real <= col + len;
      // With 333 real bytes, col 256 and len 128, the file ends at 77: those 77 bytes complete its
      // MD5, and the other 51 go into the slice's checksum alone. The key len + 1 collects slices
      // whose file does not end here.
      by_end[ends ? static_cast<std::size_t>(real - col) : len + 1].push_back(k);
    }
    for (const auto& [end, group] : by_end) {
      std::vector<Md5*> md5;
      std::vector<const std::uint8_t*> from, rest;
      for (std::size_t k : group) {
        md5.push_back(&state[ids[k]].md5);
        from.push_back(data[k]);
        rest.push_back(data[k] + std::min(end, len));
      }
      if (end > len) {
        Md5UpdateMany(md5.data(), from.data(), md5.size(), len);
        continue;
      }
      Md5UpdateMany(md5.data(), from.data(), md5.size(), end);
      // The slice's hash goes on after this, so Final must leave the running state as it was.
      for (std::size_t k : group) fd[state[ids[k]].file].md5 = state[ids[k]].md5.Final();
      Md5UpdateMany(md5.data(), rest.data(), md5.size(), len - end);
    }
  };
  job.on_outputs = [&](const std::size_t* ids, std::size_t count, std::uint64_t col,
                       const std::uint8_t* const* data, std::size_t len) {
    std::vector<Md5*> md5;
    for (std::size_t k = 0; k < count; ++k) md5.push_back(&recovery_md5[ids[k]]);
    Md5UpdateMany(md5.data(), data, count, len);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t e = ids[k], v = 1 + e / q;
      // The q slices of a volume share one sink, so the lock is per volume.
      std::lock_guard<std::mutex> lock(sink_mutex[v]);
      // Leaves room before the data for the header and the 4-byte exponent, written once the MD5
      // is known.
      sinks[v]->WriteAt(recovery_offset(static_cast<std::uint32_t>(e)) + kHeaderSize + 4 + col,
                        data[k], len);
    }
  };
  if (!RunEngine(job, workers, kernel, options.memory, meter)) return Status::kStopped;

  // The packets every file repeats: main, descriptions and slice checksums, in the main
  // packet's order; then the creator.
  std::vector<std::uint8_t> common = MakePacket(set_id, kMainType, main_body);
  // Runs on across files, so this loop must visit files and slices just as the loop that filled
  // `state`.
  std::size_t slice = 0;
  for (std::size_t f : order) {
    const auto p = MakePacket(set_id, kFileDescType, FileDescBody(fd[f]));
    common.insert(common.end(), p.begin(), p.end());
  }
  for (std::size_t f : order) {
    std::vector<SliceChecksum> sums;
    for (std::uint64_t k = 0; k < slice_count[f]; ++k, ++slice)
      sums.push_back({state[slice].md5.Final(), state[slice].crc.Value()});
    const auto p = MakePacket(set_id, kIfscType, IfscBody(fd[f].id, sums));
    common.insert(common.end(), p.begin(), p.end());
  }
  const auto creator = MakePacket(set_id, kCreatorType, CreatorBody(plan.creator));
  common.insert(common.end(), creator.begin(), creator.end());

  for (std::size_t v = 0; v < plan.files.size(); ++v) {
    const PlannedFile& pf = plan.files[v];
    for (std::uint32_t k = 0; k < pf.recovery_slices; ++k) {
      const std::uint32_t e = pf.first_exponent + k;
      const auto header =
          MakeHeader(RecoveryPacketSize(s), recovery_md5[e].Final(), set_id, kRecoveryType);
      std::uint8_t start[kHeaderSize + 4];
      std::memcpy(start, header.data(), kHeaderSize);
      PutLe(start + kHeaderSize, e, 4);
      sinks[v]->WriteAt(recovery_offset(e), start, sizeof start);
    }
    // For the index file the count is 0, so the common packets start at offset 0.
    sinks[v]->WriteAt(pf.recovery_slices * RecoveryPacketSize(s), common.data(), common.size());
    if (pf.recovery_slices * RecoveryPacketSize(s) + common.size() != pf.size)
      throw Par2Error(Par2ErrorKind::kInternal,
                      "internal error: " + pf.name + " is not of its planned size");
  }
  // The answer is ignored: everything is written, so a stop now changes nothing.
  meter.Report();
  return Status::kDone;
}

}  // namespace velmo::par2
