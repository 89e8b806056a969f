// The one loop that makes recovery data and rebuilds lost slices: every output slice is a sum of
// the input slices times constants. It walks the slices in column tiles, so memory stays bounded
// whatever their size, reading a batch of inputs while multiplying the previous one.
#pragma once

#include "aligned_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "gf16_kernels.h"
#include "hashes.h"
#include "par2.h"
#include "workers.h"

namespace velmo::par2 {

// Progress over several phases; Add from any thread, Report on the caller's.
class Meter {
 public:
  Meter(const ProgressFn& fn, std::uint64_t total) : fn_(fn), total_(total) {}
  void Add(std::uint64_t n) { done_.fetch_add(n, std::memory_order_relaxed); }
  // More work found on the way (caller's thread).
  void Grow(std::uint64_t more) { total_ += more; }
  // False when the callback asks to stop. Work read twice (a damaged file's slices) never shows
  // as more than the total.
  bool Report() { return !fn_ || fn_(std::min(done_.load(), total_), total_); }

 private:
  const ProgressFn& fn_;
  std::uint64_t total_;
  std::atomic<std::uint64_t> done_{0};
};

// An input slice: `length` bytes at `offset` of `source`, then zeros up to the slice size.
struct EngineInput {
  Source* source = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct EngineJob {
  std::uint64_t slice_size = 0;
  std::vector<EngineInput> inputs;
  std::size_t outputs = 0;
  // The constant input `in` is multiplied by in output `out`.
  std::function<std::uint16_t(std::size_t out, std::size_t in)> coef;
  // Bytes [col, col + n) of the slices ids[0..count) (inputs, then outputs), zero padded, at
  // data[k]: in column order for any one slice, in groups of up to Md5Lanes() slices so that
  // they can be hashed side by side. Calls for different groups may run at once.
  using SliceFn = std::function<void(const std::size_t* ids, std::size_t count, std::uint64_t col,
                                     const std::uint8_t* const* data, std::size_t n)>;
  SliceFn on_inputs;
  SliceFn on_outputs;
};

// Runs the job; the meter gets every input byte read. False when stopped through the meter.
bool RunEngine(const EngineJob& job, Workers& workers, const GfKernel& kernel, std::size_t memory,
               Meter& meter);

// out[j] = sum over i of coef[j][i] * in[i], for rows of `words` 16-bit words in memory.
std::vector<std::vector<std::uint16_t>> GfMatrixProduct(
    const std::vector<std::vector<std::uint16_t>>& coef,
    const std::vector<std::vector<std::uint16_t>>& in, std::size_t words, const GfKernel& kernel);

}  // namespace velmo::par2
