#include "engine.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "round_up.h"

namespace velmo::par2 {
namespace {

// How a job is cut: inputs in batches read side by side, columns in tiles that fit the memory.
struct EngineLayout {
  std::size_t n_in = 0, n_out = 0;
  std::size_t lanes = 0;  // inputs hashed side by side in one group
  std::size_t batch = 0, batches = 0;
  std::size_t nbuf = 0;  // batch buffers
  bool prepared_once = false;
  std::size_t tile = 0, tiles = 0;
};

EngineLayout LayoutFor(const EngineJob& job, std::size_t threads, const GfKernel& kernel,
                       std::size_t memory) {
  EngineLayout l;
  l.n_in = job.inputs.size();
  l.n_out = job.outputs;
  // Inputs are hashed in groups side by side; MD5 runs along each input, so a batch gives
  // every thread a group, as wide as the inputs allow.
  l.lanes = std::clamp<std::size_t>((l.n_in + threads - 1) / threads, 1, Md5Lanes());
  l.batch = std::min<std::size_t>(l.n_in, l.lanes * threads);
  l.batches = (l.n_in + l.batch - 1) / l.batch;
  // Three batch buffers: one being multiplied, one being read, one free while outputs are
  // written at the end of a tile.
  l.nbuf = std::min<std::size_t>(3, l.batches + 1);
  // Every tile multiplies by the same constants: prepared once when they take a quarter of the
  // memory at most, else again for each batch as it is read.
  const std::size_t cb = kernel.coef_bytes;
  l.prepared_once = l.n_out * l.n_in * cb <= memory / 4;
  if (l.prepared_once) memory -= l.n_out * l.n_in * cb;
  std::size_t tile = memory / (l.n_out + l.nbuf * l.batch);
  tile = tile >= 4096 ? tile / 4096 * 4096 : std::max(kGfBlock, tile / kGfBlock * kGfBlock);
  l.tile = std::min<std::size_t>(tile, RoundUp(job.slice_size, kGfBlock));
  l.tiles = (job.slice_size + l.tile - 1) / l.tile;
  return l;
}

// One run of the engine: its buffers, and the four kinds of task its steps are made of. Batch
// g is batch g % batches of tile g / batches.
class EngineRun {
 public:
  EngineRun(const EngineJob& job, Workers& workers, const GfKernel& kernel, const EngineLayout& l,
            Meter& meter);
  // False when stopped through the meter.
  bool Steps();

 private:
  enum Kind { kRead, kMultiply, kHash, kFlush };
  struct Task {
    Kind kind;
    std::size_t a, b;
  };
  void RunTasks(const std::vector<Task>& tasks, std::size_t g_read, std::size_t g_gf,
                std::size_t g_hash);
  void Read(std::size_t g, std::size_t k);
  void Multiply(std::size_t g, std::size_t part, std::size_t parts);
  void Hash(std::size_t g, std::size_t group);
  // Writes out a finished tile's outputs and clears them for the next.
  void Flush(std::size_t t, std::size_t group);

  std::uint8_t* InputBuf(std::size_t g, std::size_t k) const {
    return input_mem_.data() + ((g % l_.nbuf) * l_.batch + k) * l_.tile;
  }
  std::uint8_t* CoefBuf(std::size_t g) const {
    return coef_mem_.data() +
           (g % (l_.prepared_once ? l_.batches : l_.nbuf)) * l_.n_out * l_.batch * cb_;
  }
  std::size_t BatchSize(std::size_t g) const {
    return std::min(l_.batch, l_.n_in - (g % l_.batches) * l_.batch);
  }
  std::uint64_t TileCol(std::size_t t) const { return static_cast<std::uint64_t>(t) * l_.tile; }
  std::size_t TileLen(std::size_t t) const {
    return static_cast<std::size_t>(std::min<std::uint64_t>(l_.tile, job_.slice_size - TileCol(t)));
  }

  const EngineJob& job_;
  Workers& workers_;
  const GfKernel& kernel_;
  const EngineLayout l_;
  Meter& meter_;
  const std::size_t cb_;
  AlignedBuffer input_mem_, acc_mem_, coef_mem_;
  std::vector<std::uint8_t*> acc_;
  // Slices of one file share its source, which takes one call at a time.
  std::vector<std::size_t> lock_of_;
  std::unique_ptr<std::mutex[]> source_mutex_;
};

EngineRun::EngineRun(const EngineJob& job, Workers& workers, const GfKernel& kernel,
                     const EngineLayout& l, Meter& meter)
    : job_(job),
      workers_(workers),
      kernel_(kernel),
      l_(l),
      meter_(meter),
      cb_(kernel.coef_bytes),
      input_mem_(l.nbuf * l.batch * l.tile, false),
      acc_mem_(l.n_out * l.tile),
      coef_mem_((l.prepared_once ? l.batches : l.nbuf) * l.n_out * l.batch * cb_, false),
      acc_(l.n_out),
      lock_of_(l.n_in) {
  for (std::size_t j = 0; j < l_.n_out; ++j) acc_[j] = acc_mem_.data() + j * l_.tile;
  std::map<Source*, std::size_t> source_index;
  for (std::size_t i = 0; i < l_.n_in; ++i)
    lock_of_[i] = source_index.emplace(job_.inputs[i].source, source_index.size()).first->second;
  source_mutex_.reset(new std::mutex[source_index.size()]);
}

void EngineRun::Read(std::size_t g, std::size_t k) {
  const std::size_t t = g / l_.batches, i = (g % l_.batches) * l_.batch + k, bk = BatchSize(g);
  const std::uint64_t col = TileCol(t);
  const std::size_t n = TileLen(t);
  const EngineInput& in = job_.inputs[i];
  std::uint8_t* buf = InputBuf(g, k);
  const std::size_t real =
      in.length > col ? static_cast<std::size_t>(std::min<std::uint64_t>(n, in.length - col)) : 0;
  if (real) {
    std::lock_guard<std::mutex> lock(source_mutex_[lock_of_[i]]);
    in.source->ReadAt(in.offset + col, buf, real);
  }
  std::memset(buf + real, 0, RoundUp(n, kGfBlock) - real);
  meter_.Add(real);
  if (!l_.prepared_once || g < l_.batches) {
    std::uint8_t* coefs = CoefBuf(g);
    for (std::size_t j = 0; j < l_.n_out; ++j)
      kernel_.prepare(job_.coef(j, i), coefs + (j * bk + k) * cb_);
  }
}

void EngineRun::Multiply(std::size_t g, std::size_t part, std::size_t parts) {
  const std::size_t len = RoundUp(TileLen(g / l_.batches), kGfBlock);
  const std::size_t step = RoundUp((len + parts - 1) / parts, kGfBlock);
  const std::size_t begin = part * step;
  if (begin >= len) return;
  const std::size_t n = std::min(step, len - begin), bk = BatchSize(g);
  std::vector<const std::uint8_t*> in(bk);
  std::vector<std::uint8_t*> out(l_.n_out);
  for (std::size_t k = 0; k < bk; ++k) in[k] = InputBuf(g, k) + begin;
  for (std::size_t j = 0; j < l_.n_out; ++j) out[j] = acc_[j] + begin;
  kernel_.mul_add(in.data(), bk, out.data(), l_.n_out, CoefBuf(g), n);
}

void EngineRun::Hash(std::size_t g, std::size_t group) {
  const std::size_t bk = BatchSize(g), first = group * l_.lanes;
  const std::size_t count = std::min(l_.lanes, bk - first);
  std::vector<std::size_t> ids(count);
  std::vector<const std::uint8_t*> data(count);
  for (std::size_t k = 0; k < count; ++k) {
    ids[k] = (g % l_.batches) * l_.batch + first + k;
    data[k] = InputBuf(g, first + k);
  }
  if (job_.on_inputs)
    job_.on_inputs(ids.data(), count, TileCol(g / l_.batches), data.data(),
                   TileLen(g / l_.batches));
}

void EngineRun::Flush(std::size_t t, std::size_t group) {
  const std::size_t len = RoundUp(TileLen(t), kGfBlock), first = group * l_.lanes;
  const std::size_t count = std::min(l_.lanes, l_.n_out - first);
  std::vector<std::size_t> ids(count);
  std::vector<const std::uint8_t*> data(count);
  for (std::size_t k = 0; k < count; ++k) {
    ids[k] = first + k;
    data[k] = acc_[first + k];
    kernel_.to_plain(acc_[first + k], len);
  }
  if (job_.on_outputs) job_.on_outputs(ids.data(), count, TileCol(t), data.data(), TileLen(t));
  for (std::size_t k = 0; k < count; ++k) std::memset(acc_[first + k], 0, len);
}

void EngineRun::RunTasks(const std::vector<Task>& tasks, std::size_t g_read, std::size_t g_gf,
                         std::size_t g_hash) {
  workers_.Run(tasks.size(), [&](std::size_t i) {
    const Task& task = tasks[i];
    switch (task.kind) {
      case kRead:
        Read(g_read, task.a);
        break;
      case kMultiply:
        Multiply(g_gf, task.a, task.b);
        break;
      case kHash:
        Hash(g_hash, task.a);
        break;
      case kFlush:
        Flush(task.a, task.b);
        break;
    }
  });
}

// Each step multiplies one batch read earlier (or writes out a finished tile), hashes one,
// and reads the next into a free buffer; then all threads meet.
bool EngineRun::Steps() {
  const std::size_t total_batches = l_.tiles * l_.batches;
  // Many small multiplying tasks: a thread the system holds back then delays the step less.
  const std::size_t parts_max = 4 * workers_.Size();
  std::size_t read_next = 0, gf_next = 0, hash_next = 0, flushed = 0;
  while (flushed < l_.tiles) {
    std::vector<Task> tasks;
    bool did_gf = false, did_flush = false, did_read = false, did_hash = false;
    if (gf_next >= (flushed + 1) * l_.batches) {
      for (std::size_t j = 0; j * l_.lanes < l_.n_out; ++j) tasks.push_back({kFlush, flushed, j});
      did_flush = true;
    } else if (gf_next < read_next && gf_next < (flushed + 1) * l_.batches) {
      const std::size_t len = RoundUp(TileLen(gf_next / l_.batches), kGfBlock);
      const std::size_t parts = l_.n_out ? std::clamp<std::size_t>(len / 1024, 1, parts_max) : 0;
      for (std::size_t p = 0; p < parts; ++p) tasks.push_back({kMultiply, p, parts});
      did_gf = true;
    }
    if (hash_next < read_next) {
      for (std::size_t k = 0; k * l_.lanes < BatchSize(hash_next); ++k)
        tasks.push_back({kHash, k, 0});
      did_hash = true;
    }
    if (read_next < total_batches && read_next < std::min(gf_next, hash_next) + l_.nbuf) {
      for (std::size_t k = 0; k < BatchSize(read_next); ++k) tasks.push_back({kRead, k, 0});
      did_read = true;
    }
    RunTasks(tasks, read_next, gf_next, hash_next);
    if (did_read) ++read_next;
    if (did_gf) ++gf_next;
    if (did_hash) ++hash_next;
    if (did_flush) ++flushed;
    if (!meter_.Report()) return false;
  }
  return true;
}

}  // namespace

bool RunEngine(const EngineJob& job, Workers& workers, const GfKernel& kernel, std::size_t memory,
               Meter& meter) {
  if (job.inputs.empty() || job.slice_size == 0) return meter.Report();
  const EngineLayout layout = LayoutFor(job, workers.Size(), kernel, memory);
  return EngineRun(job, workers, kernel, layout, meter).Steps();
}

std::vector<std::vector<std::uint16_t>> GfMatrixProduct(
    const std::vector<std::vector<std::uint16_t>>& coef,
    const std::vector<std::vector<std::uint16_t>>& in, std::size_t words, const GfKernel& kernel) {
  const std::size_t n_out = coef.size(), n_in = in.size();
  const std::size_t len = RoundUp(words * 2, kGfBlock);
  AlignedBuffer in_mem(n_in * len), out_mem(n_out * len),
      coef_mem(n_out * n_in * kernel.coef_bytes);
  std::vector<const std::uint8_t*> ip(n_in);
  std::vector<std::uint8_t*> op(n_out);
  for (std::size_t i = 0; i < n_in; ++i) {
    ip[i] = in_mem.data() + i * len;
    std::memcpy(in_mem.data() + i * len, in[i].data(), words * 2);
  }
  for (std::size_t j = 0; j < n_out; ++j) {
    op[j] = out_mem.data() + j * len;
    for (std::size_t i = 0; i < n_in; ++i)
      kernel.prepare(coef[j][i], coef_mem.data() + (j * n_in + i) * kernel.coef_bytes);
  }
  if (n_in) kernel.mul_add(ip.data(), n_in, op.data(), n_out, coef_mem.data(), len);
  std::vector<std::vector<std::uint16_t>> out(n_out, std::vector<std::uint16_t>(words));
  for (std::size_t j = 0; j < n_out; ++j) {
    kernel.to_plain(op[j], len);
    std::memcpy(out[j].data(), op[j], words * 2);
  }
  return out;
}

}  // namespace velmo::par2
