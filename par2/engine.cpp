#include "engine.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace velmo::par2 {
namespace {

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

}  // namespace

bool RunEngine(const EngineJob& job, Workers& workers, const GfKernel& kernel, std::size_t memory,
               Meter& meter) {
  const std::size_t n_in = job.inputs.size(), n_out = job.outputs;
  if (n_in == 0 || job.slice_size == 0) return meter.Report();
  const std::size_t threads = workers.Size();
  // Inputs are hashed in groups side by side; MD5 runs along each input, so a batch gives
  // every thread a group, as wide as the inputs allow.
  const std::size_t lanes = std::clamp<std::size_t>((n_in + threads - 1) / threads, 1, Md5Lanes());
  const std::size_t batch = std::min<std::size_t>(n_in, lanes * threads);
  const std::size_t batches = (n_in + batch - 1) / batch;
  // Three batch buffers: one being multiplied, one being read, one free while outputs are
  // written at the end of a tile.
  const std::size_t nbuf = std::min<std::size_t>(3, batches + 1);
  // Every tile multiplies by the same constants: prepared once when they take a quarter of the
  // memory at most, else again for each batch as it is read.
  const std::size_t cb = kernel.coef_bytes;
  const bool prepared_once = n_out * n_in * cb <= memory / 4;
  if (prepared_once) memory -= n_out * n_in * cb;
  std::size_t tile = memory / (n_out + nbuf * batch);
  tile = tile >= 4096 ? tile / 4096 * 4096 : std::max(kGfBlock, tile / kGfBlock * kGfBlock);
  tile = std::min<std::size_t>(tile, RoundUp(job.slice_size, kGfBlock));
  const std::size_t tiles = (job.slice_size + tile - 1) / tile;
  const std::size_t total_batches = tiles * batches;

  AlignedBuffer input_mem(nbuf * batch * tile, false), acc_mem(n_out * tile),
      coef_mem((prepared_once ? batches : nbuf) * n_out * batch * cb, false);
  std::vector<std::uint8_t*> acc(n_out);
  for (std::size_t j = 0; j < n_out; ++j) acc[j] = acc_mem.data() + j * tile;
  auto input_buf = [&](std::size_t g, std::size_t k) {
    return input_mem.data() + ((g % nbuf) * batch + k) * tile;
  };
  auto coef_buf = [&](std::size_t g) {
    return coef_mem.data() + (g % (prepared_once ? batches : nbuf)) * n_out * batch * cb;
  };
  auto batch_size = [&](std::size_t g) { return std::min(batch, n_in - (g % batches) * batch); };
  auto tile_col = [&](std::size_t t) { return static_cast<std::uint64_t>(t) * tile; };
  auto tile_len = [&](std::size_t t) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(tile, job.slice_size - tile_col(t)));
  };

  // Slices of one file share its source, which takes one call at a time.
  std::map<Source*, std::size_t> source_index;
  std::vector<std::size_t> lock_of(n_in);
  for (std::size_t i = 0; i < n_in; ++i)
    lock_of[i] = source_index.emplace(job.inputs[i].source, source_index.size()).first->second;
  std::unique_ptr<std::mutex[]> source_mutex(new std::mutex[source_index.size()]);

  auto read = [&](std::size_t g, std::size_t k) {
    const std::size_t t = g / batches, i = (g % batches) * batch + k, bk = batch_size(g);
    const std::uint64_t col = tile_col(t);
    const std::size_t n = tile_len(t);
    const EngineInput& in = job.inputs[i];
    std::uint8_t* buf = input_buf(g, k);
    const std::size_t real =
        in.length > col ? static_cast<std::size_t>(std::min<std::uint64_t>(n, in.length - col)) : 0;
    if (real) {
      std::lock_guard<std::mutex> lock(source_mutex[lock_of[i]]);
      in.source->ReadAt(in.offset + col, buf, real);
    }
    std::memset(buf + real, 0, RoundUp(n, kGfBlock) - real);
    meter.Add(real);
    if (!prepared_once || g < batches) {
      std::uint8_t* coefs = coef_buf(g);
      for (std::size_t j = 0; j < n_out; ++j)
        kernel.prepare(job.coef(j, i), coefs + (j * bk + k) * cb);
    }
  };

  // Many small multiplying tasks: a thread the system holds back then delays the step less.
  const std::size_t parts_max = 4 * threads;
  auto multiply = [&](std::size_t g, std::size_t part, std::size_t parts) {
    const std::size_t len = RoundUp(tile_len(g / batches), kGfBlock);
    const std::size_t step = RoundUp((len + parts - 1) / parts, kGfBlock);
    const std::size_t begin = part * step;
    if (begin >= len) return;
    const std::size_t n = std::min(step, len - begin), bk = batch_size(g);
    std::vector<const std::uint8_t*> in(bk);
    std::vector<std::uint8_t*> out(n_out);
    for (std::size_t k = 0; k < bk; ++k) in[k] = input_buf(g, k) + begin;
    for (std::size_t j = 0; j < n_out; ++j) out[j] = acc[j] + begin;
    kernel.mul_add(in.data(), bk, out.data(), n_out, coef_buf(g), n);
  };

  auto hash = [&](std::size_t g, std::size_t group) {
    const std::size_t bk = batch_size(g), first = group * lanes;
    const std::size_t count = std::min(lanes, bk - first);
    std::vector<std::size_t> ids(count);
    std::vector<const std::uint8_t*> data(count);
    for (std::size_t k = 0; k < count; ++k) {
      ids[k] = (g % batches) * batch + first + k;
      data[k] = input_buf(g, first + k);
    }
    if (job.on_inputs)
      job.on_inputs(ids.data(), count, tile_col(g / batches), data.data(), tile_len(g / batches));
  };

  auto flush = [&](std::size_t t, std::size_t group) {
    const std::size_t len = RoundUp(tile_len(t), kGfBlock), first = group * lanes;
    const std::size_t count = std::min(lanes, n_out - first);
    std::vector<std::size_t> ids(count);
    std::vector<const std::uint8_t*> data(count);
    for (std::size_t k = 0; k < count; ++k) {
      ids[k] = first + k;
      data[k] = acc[first + k];
      kernel.to_plain(acc[first + k], len);
    }
    if (job.on_outputs) job.on_outputs(ids.data(), count, tile_col(t), data.data(), tile_len(t));
    for (std::size_t k = 0; k < count; ++k) std::memset(acc[first + k], 0, len);
  };

  // Each step multiplies one batch read earlier (or writes out a finished tile), hashes one,
  // and reads the next into a free buffer; then all threads meet.
  std::size_t read_next = 0, gf_next = 0, hash_next = 0, flushed = 0;
  while (flushed < tiles) {
    enum Kind { kRead, kMultiply, kHash, kFlush };
    struct Task {
      Kind kind;
      std::size_t a, b;
    };
    std::vector<Task> tasks;
    bool did_gf = false, did_flush = false, did_read = false, did_hash = false;
    if (gf_next >= (flushed + 1) * batches) {
      for (std::size_t j = 0; j * lanes < n_out; ++j) tasks.push_back({kFlush, flushed, j});
      did_flush = true;
    } else if (gf_next < read_next && gf_next < (flushed + 1) * batches) {
      const std::size_t len = RoundUp(tile_len(gf_next / batches), kGfBlock);
      const std::size_t parts = n_out ? std::clamp<std::size_t>(len / 1024, 1, parts_max) : 0;
      for (std::size_t p = 0; p < parts; ++p) tasks.push_back({kMultiply, p, parts});
      did_gf = true;
    }
    if (hash_next < read_next) {
      for (std::size_t k = 0; k * lanes < batch_size(hash_next); ++k)
        tasks.push_back({kHash, k, 0});
      did_hash = true;
    }
    if (read_next < total_batches && read_next < std::min(gf_next, hash_next) + nbuf) {
      for (std::size_t k = 0; k < batch_size(read_next); ++k) tasks.push_back({kRead, k, 0});
      did_read = true;
    }
    const std::size_t g_read = read_next, g_gf = gf_next, g_hash = hash_next;
    workers.Run(tasks.size(), [&](std::size_t i) {
      const Task& task = tasks[i];
      switch (task.kind) {
        case kRead:
          read(g_read, task.a);
          break;
        case kMultiply:
          multiply(g_gf, task.a, task.b);
          break;
        case kHash:
          hash(g_hash, task.a);
          break;
        case kFlush:
          flush(task.a, task.b);
          break;
      }
    });
    if (did_read) ++read_next;
    if (did_gf) ++gf_next;
    if (did_hash) ++hash_next;
    if (did_flush) ++flushed;
    if (!meter.Report()) return false;
  }
  return true;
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
