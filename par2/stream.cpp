// The writer of recovery files: from bytes handed over while the caller copies the set, and from
// the inputs read through the folder for whatever was not handed over (all of it, for
// WriteRecovery).
//
// While copying, whole slices (or their first `kept` columns) gather in batches of a few; a
// full batch is hashed and multiplied into accumulators that hold every recovery slice's first
// `kept` columns, by the threads of a pool while the caller goes on. A batch's multiplication
// runs in column parts, each part of one batch after the same part of the one before, so that
// no two threads add into the same accumulator bytes.
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "engine.h"
#include "gf16.h"
#include "packets.h"
#include "par2.h"
#include "round_up.h"
#include "set_layout.h"
#include "source_pool.h"

namespace velmo::par2 {
namespace {

constexpr std::uint64_t kHashStep = 64u << 20;
constexpr std::size_t kReadChunk = 1u << 20;
// Batches in memory at once: one filling, the others hashed and multiplied meanwhile.
constexpr std::size_t kSlots = 3;
// Slices per batch at most: past this, fewer passes over the accumulators gain little.
constexpr std::size_t kMaxLanes = 16;
// Slices hashed side by side below which hashing ahead, side by side, pays for reading again.
constexpr std::size_t kAheadLanes = 5;
// The batches' room at most: past it, more slices side by side gain less than the memory costs
// to map.
constexpr std::size_t kMaxLaneMemory = std::size_t{48} << 20;
// Columns kept per slice at least when slices do not fit whole: below, the pass is not worth it.
constexpr std::size_t kMinKept = 64 * 1024;

// Copies into the batches, which are read next by other threads and are larger than the
// caches: stores that bypass the cache need not read each line first, which made the copy on
// the copy's own reading thread twice as fast here.
void CopyOut(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
#if defined(__x86_64__)
  const std::size_t head = std::min(n, (16 - reinterpret_cast<std::uintptr_t>(to) % 16) % 16);
  std::memcpy(to, from, head);
  std::size_t k = head;
  for (; k + 64 <= n; k += 64)
    for (std::size_t w = 0; w < 64; w += 16)
      _mm_stream_si128(reinterpret_cast<__m128i*>(to + k + w),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k + w)));
  std::memcpy(to + k, from + k, n - k);
  _mm_sfence();
#else
  std::memcpy(to, from, n);
#endif
}

struct Layout {
  std::uint64_t kept = 0;  // columns of every slice taken while copying
  std::size_t kept_padded = 0;
  std::size_t lanes = 0;  // slices per batch
};

// Whole slices where the memory holds them with a batch of at least one slice per slot; else
// their first columns, with batches of a few; none where that would be too few columns.
Layout LayoutFor(const Plan& plan, std::size_t memory) {
  Layout l;
  const std::size_t n_out = plan.recovery_slices, slices = plan.input_slices;
  if (memory == 0 || slices == 0) return l;
  const std::size_t whole = RoundUp(static_cast<std::size_t>(plan.slice_size), kGfBlock);
  if ((n_out + kSlots) * whole <= memory) {
    l.kept = plan.slice_size;
    l.kept_padded = whole;
    l.lanes = std::min(memory - n_out * whole, kMaxLaneMemory) / (kSlots * whole);
  } else {
    l.lanes = 4;
    l.kept_padded = memory / (n_out + kSlots * l.lanes) / 4096 * 4096;
    if (l.kept_padded < kMinKept) return {};
    l.kept = l.kept_padded;
  }
  // Never more room than the slices fill.
  l.lanes = std::clamp<std::size_t>(l.lanes, 1,
                                    std::max<std::size_t>(1, std::min(kMaxLanes, slices / kSlots)));
  return l;
}

// Memory for the batches and the accumulators, tens of MiB touched once per run, straight from
// the system: zeroed as its pages are first touched (the accumulators need no zeroing of ours).
// Pages of the usual size: asking for 2 MiB pages made a split with recovery 10–14% slower here
// (the system zeroes a whole 2 MiB page at its first touch, and finding one stalls at times).
class BigBuffer {
 public:
  BigBuffer() = default;
  explicit BigBuffer(std::size_t n) {
    if (n == 0) return;
#ifdef _WIN32
    size_ = n;
    base_ = VirtualAlloc(nullptr, size_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!base_) throw std::bad_alloc();
    data_ = static_cast<std::uint8_t*>(base_);
#else
    size_ = n;
    base_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base_ == MAP_FAILED) {
      base_ = nullptr;
      throw std::bad_alloc();
    }
    data_ = static_cast<std::uint8_t*>(base_);
#endif
  }
  ~BigBuffer() { Free(); }
  BigBuffer(BigBuffer&& other) noexcept
      : base_(std::exchange(other.base_, nullptr)),
        data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)) {}
  BigBuffer& operator=(BigBuffer&& other) noexcept {
    if (this != &other) {
      Free();
      base_ = std::exchange(other.base_, nullptr);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  std::uint8_t* data() { return data_; }

 private:
  void Free() {
    if (!base_) return;
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, size_);
#endif
    base_ = nullptr;
    data_ = nullptr;
  }
  void* base_ = nullptr;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// Threads that run tasks as they are queued, while the caller goes on. Tasks must not throw.
class TaskPool {
 public:
  explicit TaskPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
  }
  ~TaskPool() { Stop(); }
  // Drops what is still queued and joins; what the running tasks push meanwhile is dropped too.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(m_);
      quit_ = true;
      queue_.clear();
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }
  void Push(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (quit_) return;
      queue_.push_back(std::move(task));
    }
    cv_.notify_one();
  }
  // Until nothing is queued or running.
  void Wait() {
    std::unique_lock<std::mutex> lock(m_);
    idle_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
  }

 private:
  void Loop() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return quit_ || !queue_.empty(); });
        if (quit_) return;
        task = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
      }
      task();
      std::lock_guard<std::mutex> lock(m_);
      if (--running_ == 0 && queue_.empty()) idle_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_, idle_;
  std::deque<std::function<void()>> queue_;
  std::size_t running_ = 0;
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

struct RecoveryStream::Impl {
  Impl(const Plan& plan, Folder& folder, const Options& options, std::size_t memory);
  // The pool's threads gone before what they use; a task running until then may still queue more.
  ~Impl() {
    if (pool) pool->Stop();
  }

  void SetHead(std::size_t f, const void* data, std::size_t n);
  void Add(std::size_t f, std::uint64_t offset, const void* data, std::size_t n);
  Status Finish();
  void HashAheadOf(const std::vector<std::size_t>& inputs);
  void HashAhead(const std::size_t* inputs, const void* const* data, std::size_t count,
                 std::uint64_t offset, std::size_t n);
  // Add's work, for Finish as well.
  void Feed(std::size_t f, std::uint64_t offset, const void* data, std::size_t n);

  struct SliceState {
    std::size_t file = 0;
    std::uint64_t index = 0;
    std::uint64_t length = 0;  // real bytes; the rest up to the slice size is zeros
    Md5 md5;
    Crc32 crc;
    // While copying: bytes handed over, and the batch slot and lane holding the kept ones.
    std::uint64_t received = 0;
    int slot = -1;
    std::size_t lane = 0;
    // Hashed from bytes read ahead of the copy, not from the copy's; how far.
    bool ahead = false;
    std::uint64_t hashed_ahead = 0;
  };
  // One batch of slices in memory.
  struct Slot {
    std::size_t seq = 0;  // the batch's number
    bool in_use = false;
    bool ready = false;     // every lane complete
    bool prepared = false;  // its coefficients ready: the order is fixed
    bool preparing = false;
    bool mapped = false;  // its pages touched once, before it is first filled
    std::vector<std::size_t> slices;
    std::size_t complete = 0;
    std::size_t parts_done = 0;
    std::size_t hashes_left = 0;
  };

  // Hashes columns [col, col + len) of the slices `ids`, zero padded past their lengths; a file
  // of one slice gets its MD5 where its bytes end.
  void HashColumns(const std::size_t* ids, std::size_t count, std::uint64_t col,
                   const std::uint8_t* const* data, std::size_t len);
  void FixOrder();
  std::uint64_t Kept(std::size_t slice) const { return std::min(state[slice].length, kept); }
  std::uint8_t* LaneData(int slot, std::size_t lane) {
    return lane_mem.data() + (static_cast<std::size_t>(slot) * lanes + lane) * kept_padded;
  }
  std::uint8_t* Coefs(int slot) {
    return coef_mem.data() + static_cast<std::size_t>(slot) * n_out * lanes * kernel.coef_bytes;
  }
  void TakeLane(std::size_t slice);
  void CompleteLane(std::size_t slice);
  // Under the lock: schedules what a ready batch needs; frees a batch that is done.
  void Schedule(std::size_t slot);
  // The batch's coefficients, then its multiplication.
  void Prepare(std::size_t slot);
  void Dispatch(std::size_t slot);
  void TryFree(std::size_t slot);
  void Multiply(std::size_t slot, std::size_t part);
  void Hash(std::size_t slot, std::size_t group);
  // Runs `task` on the pool; its exception stops the stream.
  void Run(std::function<void()> task);
  void Fail(std::exception_ptr e);
  void ThrowIfFailed() {
    if (error) std::rethrow_exception(error);
  }
  Source* SourceOf(std::size_t f);

  // The recovery files while they are written; opened once the set's ID is known.
  struct Outputs {
    Outputs(std::size_t files, std::size_t slices) : locks(files), md5(slices) {}
    std::vector<std::unique_ptr<Sink>> sinks;
    std::vector<std::mutex> locks;  // by file: a sink takes one call at a time
    std::vector<Md5> md5;           // by recovery slice
  };
  // Finish's phases.
  std::uint64_t BytesToRead() const;
  bool FeedUnsent(Meter& meter);
  // Schedules the last batch and waits until every batch is multiplied.
  void CloseBatches();
  void OpenOutputs(Outputs& out);
  void WriteKept(Outputs& out, Workers& workers);
  void CheckHeads();
  void ReleaseStreaming();
  bool HashWholeFiles(Workers& workers, Meter& meter);
  bool EncodeNotKept(Outputs& out, Workers& workers, Meter& meter);
  void PadHashedAhead();
  std::vector<std::uint8_t> CommonPackets() const;
  void WriteFiles(Outputs& out, const std::vector<std::uint8_t>& common);
  std::uint64_t RecoveryOffset(std::uint32_t e) const;
  // Bytes [col, col + len) of recovery slice e's data.
  void WriteOutput(Outputs& out, std::size_t e, std::uint64_t col, const std::uint8_t* data,
                   std::size_t len);

  const Plan plan;
  Folder& folder;
  const Options options;
  const GfKernel& kernel;
  const std::uint64_t s;
  const std::size_t n, n_out;
  std::vector<std::uint64_t> slice_count, first_slice;
  std::vector<FileDescription> fd;
  std::vector<char> has_head;
  std::atomic<std::size_t> heads{0};
  // The MD5 of each file's head as its bytes came, to check the one given.
  std::vector<Md5Digest> head_seen;
  std::vector<char> head_checked;
  std::vector<SliceState> state;  // every input slice, in the plan's order of files
  // Inputs read by Finish, a bounded number of them open at once.
  std::unique_ptr<SourcePool> source_pool;
  std::vector<Source*> sources;

  // Fixed once every head is known.
  std::once_flag ordered_once;
  bool ordered = false;
  std::vector<std::size_t> order;           // files in the main packet's order
  std::vector<std::uint16_t> constant_log;  // by slice
  std::vector<std::uint8_t> main_body;
  Md5Digest set_id{};

  // Streaming: columns [0, kept) of every slice are taken while copying.
  std::uint64_t kept = 0;
  std::size_t kept_padded = 0, lanes = 0, parts = 0, part_step = 0;
  BigBuffer acc_mem, lane_mem;
  AlignedBuffer coef_mem;
  std::vector<std::uint8_t*> acc;
  std::vector<Slot> slots;
  std::size_t filling = 0;         // the number of the batch taking new slices
  std::size_t acc_parts_left = 0;  // accumulator parts still to be mapped
  std::vector<std::size_t> part_next;
  std::vector<char> part_busy;
  bool finished = false;
  std::mutex m;
  std::condition_variable cv;
  std::exception_ptr error;
  std::unique_ptr<TaskPool> pool;
};

RecoveryStream::Impl::Impl(const Plan& plan_in, Folder& folder_in, const Options& options_in,
                           std::size_t memory)
    : plan(plan_in),
      folder(folder_in),
      options(options_in),
      kernel(options_in.kernel ? *options_in.kernel : BestKernel()),
      s(plan_in.slice_size),
      n(plan_in.inputs.size()),
      n_out(plan_in.recovery_slices) {
  slice_count.resize(n);
  first_slice.resize(n);
  fd.resize(n);
  has_head.assign(n, 0);
  head_seen.resize(n);
  head_checked.assign(n, 0);
  sources.resize(n);
  for (std::size_t f = 0; f < n; ++f) {
    const InputFile& in = plan.inputs[f];
    fd[f].name = in.name;
    fd[f].length = in.length;
    slice_count[f] = (in.length + s - 1) / s;
    first_slice[f] = state.size();
    for (std::uint64_t k = 0; k < slice_count[f]; ++k) {
      SliceState st;
      st.file = f;
      st.index = k;
      st.length = std::min(s, in.length - k * s);
      state.push_back(std::move(st));
    }
  }
  const Layout layout = LayoutFor(plan, memory);
  if (layout.kept == 0) return;
  kept = layout.kept;
  kept_padded = layout.kept_padded;
  lanes = layout.lanes;
  const unsigned threads = options.threads ? options.threads : UsableThreads();
  const unsigned pool_threads = std::max(1u, threads);
  parts = n_out ? std::clamp<std::size_t>(kept_padded / (16 * 1024), 1, 2 * pool_threads) : 0;
  part_step = parts ? RoundUp((kept_padded + parts - 1) / parts, kGfBlock) : 0;
  if (parts) parts = (kept_padded + part_step - 1) / part_step;

  // Zero as the system gives it, mapped by the threads that first add into each part.
  acc_mem = BigBuffer(n_out * kept_padded);
  acc.resize(n_out);
  for (std::size_t j = 0; j < n_out; ++j) acc[j] = acc_mem.data() + j * kept_padded;
  lane_mem = BigBuffer(kSlots * lanes * kept_padded);
  coef_mem.Resize(kSlots * n_out * lanes * kernel.coef_bytes, false);
  slots.resize(kSlots);
  part_next.assign(parts, 0);
  part_busy.assign(parts, 0);
  pool = std::make_unique<TaskPool>(pool_threads);
  // The batches' pages mapped by the pool meanwhile, not by the copy's thread as it first fills
  // them.
  const std::size_t slot_bytes = lanes * kept_padded;
  // The accumulators likewise, in parts of 2 MiB: many threads adding into one page the system
  // has yet to give contend for it. None is added into before all are mapped.
  constexpr std::size_t kPart = std::size_t{2} << 20;
  const std::size_t acc_bytes = n_out * kept_padded;
  acc_parts_left = (acc_bytes + kPart - 1) / kPart;
  for (std::size_t at = 0; at < acc_bytes; at += kPart)
    Run([this, at, acc_bytes] {
      std::uint8_t* p = acc_mem.data();
      for (std::size_t k = at; k < std::min(acc_bytes, at + kPart); k += 4096) p[k] = 0;
      std::lock_guard<std::mutex> lock(m);
      if (--acc_parts_left == 0) cv.notify_all();
    });
  for (std::size_t at = 0; at < kSlots; ++at)
    Run([this, at, slot_bytes] {
      std::uint8_t* p = lane_mem.data() + at * slot_bytes;
      for (std::size_t k = 0; k < slot_bytes; k += 4096) p[k] = 0;
      std::lock_guard<std::mutex> lock(m);
      slots[at].mapped = true;
      cv.notify_all();
    });
}

void RecoveryStream::Impl::SetHead(std::size_t f, const void* data, std::size_t n_bytes) {
  if (f >= n || n_bytes != std::min<std::uint64_t>(kHeadSize, fd[f].length))
    throw std::logic_error("a head of the wrong input or length");
  fd[f].md5_16k = Md5Of(data, n_bytes);
  if (has_head[f]) return;
  has_head[f] = 1;
  if (++heads < n) return;
  // The last head: the batches that waited for the order are multiplied now.
  FixOrder();
  if (kept == 0) return;
  std::lock_guard<std::mutex> lock(m);
  for (std::size_t k = 0; k < kSlots; ++k) {
    const std::size_t at = (filling + k) % kSlots;
    if (slots[at].in_use && slots[at].ready && !slots[at].preparing) {
      slots[at].preparing = true;
      Run([this, at] { Prepare(at); });
    }
  }
}

void RecoveryStream::Impl::FixOrder() {
  std::call_once(ordered_once, [&] {
    order.resize(n);
    for (std::size_t f = 0; f < n; ++f) {
      fd[f].id = FileId(fd[f].md5_16k, fd[f].length, fd[f].name);
      order[f] = f;
    }
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return IdLess(fd[a].id, fd[b].id); });
    std::vector<Md5Digest> ids;
    for (std::size_t f : order) ids.push_back(fd[f].id);
    main_body = MainBody(s, ids);
    set_id = Md5Of(main_body.data(), main_body.size());
    // Slices in the order of the main packet: that order gives each its constant.
    constant_log.resize(state.size());
    std::uint32_t index = 0;
    for (std::size_t f : order)
      for (std::uint64_t k = 0; k < slice_count[f]; ++k)
        constant_log[first_slice[f] + k] =
            static_cast<std::uint16_t>(GfLog(InputConstant(index++)));
    std::lock_guard<std::mutex> lock(m);
    ordered = true;
  });
}

void RecoveryStream::Impl::HashColumns(const std::size_t* ids, std::size_t count, std::uint64_t col,
                                       const std::uint8_t* const* data, std::size_t len) {
  // Slices hashed side by side, grouped by where in these columns their file ends (if it does:
  // with one slice, the file's MD5 is the slice's stopped there).
  std::map<std::size_t, std::vector<std::size_t>> by_end;
  for (std::size_t k = 0; k < count; ++k) {
    SliceState& st = state[ids[k]];
    st.crc.Update(data[k], len);
    const std::uint64_t real = st.length;
    const bool ends = slice_count[st.file] == 1 && col <= real && real <= col + len;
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
    for (std::size_t k : group) fd[state[ids[k]].file].md5 = state[ids[k]].md5.Final();
    Md5UpdateMany(md5.data(), rest.data(), md5.size(), len - end);
  }
}

void RecoveryStream::Impl::Run(std::function<void()> task) {
  pool->Push([this, task = std::move(task)] {
    try {
      task();
    } catch (...) {
      std::lock_guard<std::mutex> lock(m);
      if (!error) error = std::current_exception();
      cv.notify_all();
    }
  });
}

void RecoveryStream::Impl::TakeLane(std::size_t slice) {
  std::unique_lock<std::mutex> lock(m);
  for (;;) {
    ThrowIfFailed();
    const std::size_t at = filling % kSlots;
    Slot& b = slots[at];
    if (b.in_use && b.seq == filling) {
      state[slice].slot = static_cast<int>(at);
      state[slice].lane = b.slices.size();
      b.slices.push_back(slice);
      // Full: the next slice opens the next batch, even if this one is done and gone by then.
      if (b.slices.size() == lanes) ++filling;
      return;
    }
    if (!b.in_use && b.mapped) {
      b = Slot();
      b.seq = filling;
      b.in_use = true;
      b.mapped = true;
      continue;
    }
    // An earlier batch is still being worked on in this slot.
    cv.wait(lock);
  }
}

void RecoveryStream::Impl::CompleteLane(std::size_t slice) {
  const std::size_t at = static_cast<std::size_t>(state[slice].slot);
  std::lock_guard<std::mutex> lock(m);
  Slot& b = slots[at];
  if (++b.complete < lanes) return;
  b.ready = true;
  Schedule(at);
}

void RecoveryStream::Impl::Schedule(std::size_t at) {
  Slot& b = slots[at];
  const std::size_t group = std::max<std::size_t>(1, Md5Lanes());
  b.hashes_left = (b.slices.size() + group - 1) / group;
  for (std::size_t g = 0; g < b.hashes_left; ++g) Run([this, at, g] { Hash(at, g); });
  if (ordered && !b.preparing) {
    b.preparing = true;
    Run([this, at] { Prepare(at); });
  }
  TryFree(at);
}

void RecoveryStream::Impl::Prepare(std::size_t at) {
  Slot& b = slots[at];
  const std::size_t k = b.slices.size(), cb = kernel.coef_bytes;
  std::uint8_t* coefs = Coefs(static_cast<int>(at));
  for (std::size_t j = 0; j < n_out; ++j)
    for (std::size_t i = 0; i < k; ++i)
      kernel.prepare(GfExp(static_cast<std::uint32_t>(constant_log[b.slices[i]] *
                                                      static_cast<std::uint64_t>(j) % kGfOrder)),
                     coefs + (j * k + i) * cb);
  std::unique_lock<std::mutex> lock(m);
  // Queued before any of this, on these threads: done soon if not yet.
  cv.wait(lock, [&] { return acc_parts_left == 0; });
  b.prepared = true;
  Dispatch(at);
  TryFree(at);
}

void RecoveryStream::Impl::Dispatch(std::size_t at) {
  for (std::size_t p = 0; p < parts; ++p)
    if (!part_busy[p] && part_next[p] == slots[at].seq) {
      part_busy[p] = 1;
      Run([this, at, p] { Multiply(at, p); });
    }
}

void RecoveryStream::Impl::TryFree(std::size_t at) {
  Slot& b = slots[at];
  if (b.ready && (b.prepared || parts == 0) && b.parts_done == parts && b.hashes_left == 0) {
    b.in_use = false;
    cv.notify_all();
  }
}

void RecoveryStream::Impl::Hash(std::size_t at, std::size_t g) {
  Slot& b = slots[at];
  const std::size_t group = std::max<std::size_t>(1, Md5Lanes());
  const std::size_t first = g * group, end = std::min(first + group, b.slices.size());
  // Slices hashed ahead are not hashed again.
  std::vector<std::size_t> id_list;
  std::vector<const std::uint8_t*> data;
  for (std::size_t k = first; k < end; ++k)
    if (!state[b.slices[k]].ahead) {
      id_list.push_back(b.slices[k]);
      data.push_back(LaneData(static_cast<int>(at), k));
    }
  const std::size_t count = id_list.size();
  const std::size_t* ids = id_list.data();
  // Hashed in two steps, so that a file's head is seen as it was copied: the order was fixed
  // by the head it was given.
  const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(kHeadSize, kept));
  if (count) HashColumns(ids, count, 0, data.data(), head);
  for (std::size_t k = 0; k < count; ++k) {
    const SliceState& st = state[ids[k]];
    const std::size_t f = st.file;
    if (st.index != 0 || st.length < std::min<std::uint64_t>(kHeadSize, fd[f].length)) continue;
    head_seen[f] = slice_count[f] == 1 && fd[f].length <= head ? fd[f].md5 : st.md5.Final();
    head_checked[f] = 1;
  }
  if (kept > head && count) {
    for (auto& d : data) d += head;
    HashColumns(ids, count, head, data.data(), static_cast<std::size_t>(kept) - head);
  }
  std::lock_guard<std::mutex> lock(m);
  --b.hashes_left;
  TryFree(at);
}

void RecoveryStream::Impl::Multiply(std::size_t at, std::size_t p) {
  for (;;) {
    Slot& b = slots[at];
    const std::size_t begin = p * part_step;
    const std::size_t len = std::min(part_step, kept_padded - begin);
    const std::size_t k = b.slices.size();
    std::vector<const std::uint8_t*> in(k);
    std::vector<std::uint8_t*> out(n_out);
    for (std::size_t i = 0; i < k; ++i) in[i] = LaneData(static_cast<int>(at), i) + begin;
    for (std::size_t j = 0; j < n_out; ++j) out[j] = acc[j] + begin;
    kernel.mul_add(in.data(), k, out.data(), n_out, Coefs(static_cast<int>(at)), len);

    std::lock_guard<std::mutex> lock(m);
    const std::size_t seq = b.seq;
    if (++b.parts_done == parts) cv.notify_all();
    part_next[p] = seq + 1;
    TryFree(at);
    // The same part of the next batch, if that one is ready: on this thread, at once.
    const std::size_t next = (seq + 1) % kSlots;
    if (slots[next].in_use && slots[next].prepared && slots[next].seq == seq + 1) {
      at = next;
      continue;
    }
    part_busy[p] = 0;
    return;
  }
}

void RecoveryStream::Impl::Add(std::size_t f, std::uint64_t offset, const void* data,
                               std::size_t n_bytes) {
  if (finished) throw std::logic_error("bytes handed over after the end");
  Feed(f, offset, data, n_bytes);
}

void RecoveryStream::Impl::HashAheadOf(const std::vector<std::size_t>& inputs) {
  for (std::size_t f : inputs) {
    if (f >= n || slice_count[f] != 1) throw std::logic_error("hashed ahead: not of one slice");
    SliceState& st = state[first_slice[f]];
    if (st.received > 0) throw std::logic_error("hashed ahead once its bytes came");
    st.ahead = true;
  }
}

void RecoveryStream::Impl::HashAhead(const std::size_t* inputs, const void* const* data,
                                     std::size_t count, std::uint64_t offset, std::size_t n_bytes) {
  std::vector<std::size_t> ids(count);
  for (std::size_t k = 0; k < count; ++k) {
    if (inputs[k] >= n) throw std::logic_error("hashed ahead: no such input");
    SliceState& st = state[first_slice[inputs[k]]];
    if (!st.ahead || st.hashed_ahead != offset || offset + n_bytes > st.length)
      throw std::logic_error("hashed ahead out of order");
    ids[k] = first_slice[inputs[k]];
  }
  HashColumns(ids.data(), count, offset, reinterpret_cast<const std::uint8_t* const*>(data),
              n_bytes);
  for (std::size_t id : ids) state[id].hashed_ahead += n_bytes;
}

void RecoveryStream::Impl::Feed(std::size_t f, std::uint64_t offset, const void* data,
                                std::size_t n_bytes) {
  if (f >= n || offset + n_bytes > fd[f].length)
    throw std::logic_error("bytes beyond an input's planned length");
  if (kept == 0) return;
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n_bytes > 0) {
    const std::size_t id = first_slice[f] + static_cast<std::size_t>(offset / s);
    const std::uint64_t col = offset % s;
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(n_bytes, s - col));
    SliceState& st = state[id];
    if (col != st.received) throw std::logic_error("bytes of an input handed over out of order");
    const std::uint64_t want = Kept(id);
    if (col < want) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(part, want - col));
      if (st.slot < 0) TakeLane(id);
      std::uint8_t* lane = LaneData(st.slot, st.lane);
      CopyOut(lane + col, p, take);
      if (col + take == want) {
        std::memset(lane + want, 0, kept_padded - static_cast<std::size_t>(want));
        CompleteLane(id);
      }
    }
    st.received = col + part;
    p += part;
    offset += part;
    n_bytes -= part;
  }
}

void RecoveryStream::Impl::Fail(std::exception_ptr e) {
  std::lock_guard<std::mutex> lock(m);
  if (!error) error = e;
  cv.notify_all();
}

Source* RecoveryStream::Impl::SourceOf(std::size_t f) {
  if (!sources[f]) {
    if (!source_pool) source_pool = std::make_unique<SourcePool>(folder);
    sources[f] = source_pool->Open(plan.inputs[f].name);
    if (!sources[f] || sources[f]->Length() != plan.inputs[f].length)
      throw Par2Error(Par2ErrorKind::kInputChanged,
                      "\"" + plan.inputs[f].name + "\" is missing or has changed");
  }
  return sources[f];
}

Status RecoveryStream::Impl::Finish() {
  if (finished) throw std::logic_error("a recovery stream finishes once");
  finished = true;
  Meter meter(options.progress, BytesToRead());
  if (kept > 0) {
    if (!FeedUnsent(meter)) return Status::kStopped;
    CloseBatches();
  }
  Workers workers(options.threads);
  Outputs out(plan.files.size(), plan.recovery_slices);
  if (kept > 0) {
    OpenOutputs(out);
    WriteKept(out, workers);
    CheckHeads();
    ReleaseStreaming();
  }
  if (!HashWholeFiles(workers, meter)) return Status::kStopped;
  heads = n;
  FixOrder();
  if (kept == 0) OpenOutputs(out);
  if (kept < s && !EncodeNotKept(out, workers, meter)) return Status::kStopped;
  PadHashedAhead();
  WriteFiles(out, CommonPackets());
  meter.Report();
  return Status::kDone;
}

// What is read: the heads not given, files of several slices once more for their MD5, the
// kept columns not handed over, the columns not kept.
std::uint64_t RecoveryStream::Impl::BytesToRead() const {
  std::uint64_t total = 0;
  for (std::size_t f = 0; f < n; ++f) {
    if (slice_count[f] > 1) total += fd[f].length;
    for (std::uint64_t k = 0; k < slice_count[f]; ++k) {
      const SliceState& st = state[first_slice[f] + k];
      total += st.length - std::min(st.received, Kept(first_slice[f] + k));
    }
  }
  return total;
}

// The kept columns not handed over (the small files written after the copy, say) go the way
// the copied ones went.
bool RecoveryStream::Impl::FeedUnsent(Meter& meter) {
  if (heads.load() != n) {
    for (std::size_t f = 0; f < n; ++f)
      if (!has_head[f]) {
        std::vector<std::uint8_t> head(
            static_cast<std::size_t>(std::min<std::uint64_t>(kHeadSize, fd[f].length)));
        SourceOf(f)->ReadAt(0, head.data(), head.size());
        SetHead(f, head.data(), head.size());
      }
  }
  std::vector<std::uint8_t> buf;
  for (std::size_t id = 0; id < state.size(); ++id) {
    SliceState& st = state[id];
    const std::uint64_t start = st.index * s;
    while (st.received < Kept(id)) {
      const std::size_t k =
          static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, Kept(id) - st.received));
      buf.resize(k);
      SourceOf(st.file)->ReadAt(start + st.received, buf.data(), k);
      Feed(st.file, start + st.received, buf.data(), k);
      meter.Add(k);
    }
    if (!meter.Report()) return false;
  }
  return true;
}

void RecoveryStream::Impl::CloseBatches() {
  {
    std::unique_lock<std::mutex> lock(m);
    ThrowIfFailed();
    // The last batch, however full.
    for (std::size_t at = 0; at < kSlots; ++at) {
      Slot& b = slots[at];
      if (b.in_use && !b.ready && !b.slices.empty() && b.complete == b.slices.size()) {
        b.ready = true;
        Schedule(at);
      }
    }
  }
  // Once multiplied, the accumulators are final; the last slices' hashes may still run,
  // beside the writing of the recovery slices after this.
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] {
    if (error) return true;
    for (const Slot& b : slots)
      if (b.in_use && !(b.ready && (parts == 0 || b.parts_done == parts))) return false;
    return true;
  });
  ThrowIfFailed();
}

std::uint64_t RecoveryStream::Impl::RecoveryOffset(std::uint32_t e) const {
  const std::uint32_t q = plan.slices_per_piece;
  return (e % q) * RecoveryPacketSize(s);
}

void RecoveryStream::Impl::OpenOutputs(Outputs& out) {
  for (const PlannedFile& pf : plan.files) out.sinks.push_back(folder.OpenWrite(pf.name));
  std::vector<std::uint8_t> exponent(4);
  for (std::uint32_t e = 0; e < plan.recovery_slices; ++e) {
    PutLe(exponent.data(), e, 4);
    out.md5[e].Update(set_id.data(), 16);
    out.md5[e].Update(kRecoveryType.data(), 16);
    out.md5[e].Update(exponent.data(), 4);
  }
}

void RecoveryStream::Impl::WriteOutput(Outputs& out, std::size_t e, std::uint64_t col,
                                       const std::uint8_t* data, std::size_t len) {
  const std::size_t v = 1 + e / plan.slices_per_piece;
  std::lock_guard<std::mutex> lock(out.locks[v]);
  out.sinks[v]->WriteAt(RecoveryOffset(static_cast<std::uint32_t>(e)) + kHeaderSize + 4 + col, data,
                        len);
}

// The kept columns of the recovery slices, made while copying: their MD5s in groups that keep
// every thread busy, and their writes in parts beside them.
void RecoveryStream::Impl::WriteKept(Outputs& out, Workers& workers) {
  if (n_out == 0) return;
  workers.Run(n_out, [&](std::size_t e) { kernel.to_plain(acc[e], kept_padded); });
  // Several side by side where there are enough to keep every other thread busy (side by side
  // they cost less each), else one each.
  const std::size_t half = std::max<std::size_t>(1, workers.Size() / 2);
  const std::size_t group = std::clamp<std::size_t>(n_out / half, 1, Md5Lanes());
  const std::size_t groups = (n_out + group - 1) / group;
  const std::size_t pieces_per = (static_cast<std::size_t>(kept) + kReadChunk - 1) / kReadChunk;
  workers.Run(groups + n_out * pieces_per, [&](std::size_t t) {
    if (t < groups) {
      const std::size_t first = t * group, count = std::min(group, n_out - first);
      std::vector<Md5*> md5;
      std::vector<const std::uint8_t*> data;
      for (std::size_t k = 0; k < count; ++k) {
        md5.push_back(&out.md5[first + k]);
        data.push_back(acc[first + k]);
      }
      Md5UpdateMany(md5.data(), data.data(), count, static_cast<std::size_t>(kept));
      return;
    }
    const std::size_t e = (t - groups) / pieces_per, part = (t - groups) % pieces_per;
    const std::uint64_t col = static_cast<std::uint64_t>(part) * kReadChunk;
    WriteOutput(out, e, col, acc[e] + col,
                static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, kept - col)));
  });
}

// Once the pool's last hashes are done, every head as it was copied against the one given. A
// head is read again only where it spans slices (slices under 16 KiB). The bytes of a file
// hashed ahead are the caller's to check.
void RecoveryStream::Impl::CheckHeads() {
  pool->Wait();
  {
    std::lock_guard<std::mutex> lock(m);
    ThrowIfFailed();
  }
  for (std::size_t f = 0; f < n; ++f) {
    if (state[first_slice[f]].ahead) continue;
    if (!head_checked[f]) {
      std::vector<std::uint8_t> bytes(
          static_cast<std::size_t>(std::min<std::uint64_t>(kHeadSize, fd[f].length)));
      SourceOf(f)->ReadAt(0, bytes.data(), bytes.size());
      head_seen[f] = Md5Of(bytes.data(), bytes.size());
    }
    if (head_seen[f] != fd[f].md5_16k)
      throw Par2Error(Par2ErrorKind::kInputChanged,
                      "\"" + fd[f].name + "\" changed while it was read");
  }
}

// The streaming's threads and memory, given back before the inputs are read again.
void RecoveryStream::Impl::ReleaseStreaming() {
  pool.reset();
  lane_mem = BigBuffer();
  coef_mem.Resize(0);
  acc_mem = BigBuffer();
  acc.clear();
}

// Heads not given, and the whole file's MD5 for files of several slices (the slices' own
// hashes run in column order, not along the file).
bool RecoveryStream::Impl::HashWholeFiles(Workers& workers, Meter& meter) {
  std::vector<Md5> whole(n);
  std::vector<std::uint64_t> hashed(n, 0);
  for (std::size_t f = 0; f < n; ++f)
    if (has_head[f] && slice_count[f] == 1) hashed[f] = fd[f].length;
  for (bool more = true; more;) {
    std::vector<std::size_t> todo;
    for (std::size_t f = 0; f < n; ++f)
      if (hashed[f] < fd[f].length) todo.push_back(f);
    if (todo.empty()) break;
    for (std::size_t f : todo) SourceOf(f);
    workers.Run(todo.size(), [&](std::size_t t) {
      const std::size_t f = todo[t];
      const std::uint64_t len = fd[f].length;
      std::vector<std::uint8_t> buf(static_cast<std::size_t>(
          std::min<std::uint64_t>(slice_count[f] > 1 ? kReadChunk : kHeadSize, len)));
      if (!has_head[f]) {
        const std::size_t first = static_cast<std::size_t>(std::min<std::uint64_t>(kHeadSize, len));
        sources[f]->ReadAt(0, buf.data(), first);
        fd[f].md5_16k = Md5Of(buf.data(), first);
        has_head[f] = 1;
        if (slice_count[f] == 1) {
          hashed[f] = len;
          return;
        }
      }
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
    for (std::size_t f = 0; f < n; ++f) more |= hashed[f] < fd[f].length;
    if (!meter.Report()) return false;
  }
  for (std::size_t f = 0; f < n; ++f)
    if (slice_count[f] > 1) fd[f].md5 = whole[f].Final();
  return true;
}

// The columns not kept, read back and multiplied by the engine.
bool RecoveryStream::Impl::EncodeNotKept(Outputs& out, Workers& workers, Meter& meter) {
  EngineJob job;
  job.slice_size = s - kept;
  for (const SliceState& st : state) {
    const std::uint64_t rest = st.length > kept ? st.length - kept : 0;
    job.inputs.push_back({rest ? SourceOf(st.file) : nullptr, st.index * s + kept, rest});
  }
  job.outputs = plan.recovery_slices;
  job.coef = [&](std::size_t e, std::size_t i) {
    return GfExp(
        static_cast<std::uint32_t>(constant_log[i] * static_cast<std::uint64_t>(e) % kGfOrder));
  };
  job.on_inputs = [&](const std::size_t* ids, std::size_t count, std::uint64_t col,
                      const std::uint8_t* const* data, std::size_t len) {
    std::vector<std::size_t> own;
    std::vector<const std::uint8_t*> own_data;
    for (std::size_t k = 0; k < count; ++k)
      if (!state[ids[k]].ahead) {
        own.push_back(ids[k]);
        own_data.push_back(data[k]);
      }
    if (!own.empty()) HashColumns(own.data(), own.size(), col + kept, own_data.data(), len);
  };
  job.on_outputs = [&](const std::size_t* ids, std::size_t count, std::uint64_t col,
                       const std::uint8_t* const* data, std::size_t len) {
    std::vector<Md5*> md5;
    for (std::size_t k = 0; k < count; ++k) md5.push_back(&out.md5[ids[k]]);
    Md5UpdateMany(md5.data(), data, count, len);
    for (std::size_t k = 0; k < count; ++k) WriteOutput(out, ids[k], col + kept, data[k], len);
  };
  return RunEngine(job, workers, kernel, options.memory, meter);
}

// Slices hashed ahead end in the zeros that pad them.
void RecoveryStream::Impl::PadHashedAhead() {
  for (SliceState& st : state)
    if (st.ahead) {
      if (st.hashed_ahead != st.length) throw std::logic_error("an input hashed ahead in part");
      st.md5.UpdateZeros(s - st.length);
      st.crc.UpdateZeros(s - st.length);
    }
}

// The packets every file repeats: main, descriptions and slice checksums, in the main packet's
// order; then the creator.
std::vector<std::uint8_t> RecoveryStream::Impl::CommonPackets() const {
  std::vector<std::uint8_t> common = MakePacket(set_id, kMainType, main_body);
  for (std::size_t f : order) {
    const auto p = MakePacket(set_id, kFileDescType, FileDescBody(fd[f]));
    common.insert(common.end(), p.begin(), p.end());
  }
  for (std::size_t f : order) {
    std::vector<SliceChecksum> sums;
    for (std::uint64_t k = 0; k < slice_count[f]; ++k) {
      const SliceState& st = state[first_slice[f] + k];
      sums.push_back({st.md5.Final(), st.crc.Value()});
    }
    const auto p = MakePacket(set_id, kIfscType, IfscBody(fd[f].id, sums));
    common.insert(common.end(), p.begin(), p.end());
  }
  const auto creator = MakePacket(set_id, kCreatorType, CreatorBody(plan.creator));
  common.insert(common.end(), creator.begin(), creator.end());
  return common;
}

// Each recovery packet's header, now that its MD5 is known, then the common packets.
void RecoveryStream::Impl::WriteFiles(Outputs& out, const std::vector<std::uint8_t>& common) {
  for (std::size_t v = 0; v < plan.files.size(); ++v) {
    const PlannedFile& pf = plan.files[v];
    for (std::uint32_t k = 0; k < pf.recovery_slices; ++k) {
      const std::uint32_t e = pf.first_exponent + k;
      const auto header =
          MakeHeader(RecoveryPacketSize(s), out.md5[e].Final(), set_id, kRecoveryType);
      std::uint8_t start[kHeaderSize + 4];
      std::memcpy(start, header.data(), kHeaderSize);
      PutLe(start + kHeaderSize, e, 4);
      out.sinks[v]->WriteAt(RecoveryOffset(e), start, sizeof start);
    }
    out.sinks[v]->WriteAt(pf.recovery_slices * RecoveryPacketSize(s), common.data(), common.size());
    if (pf.recovery_slices * RecoveryPacketSize(s) + common.size() != pf.size)
      throw Par2Error(Par2ErrorKind::kInternal,
                      "internal error: " + pf.name + " is not of its planned size");
  }
}

RecoveryStream::RecoveryStream(const Plan& plan, Folder& folder, const Options& options,
                               std::size_t memory)
    : impl_(std::make_unique<Impl>(plan, folder, options, memory)) {}
RecoveryStream::~RecoveryStream() = default;
void RecoveryStream::SetHead(std::size_t input, const void* data, std::size_t n) {
  impl_->SetHead(input, data, n);
}
void RecoveryStream::Add(std::size_t input, std::uint64_t offset, const void* data, std::size_t n) {
  impl_->Add(input, offset, data, n);
}
Status RecoveryStream::Finish() { return impl_->Finish(); }
void RecoveryStream::Fail(std::exception_ptr error) { impl_->Fail(error); }
void RecoveryStream::HashAheadOf(const std::vector<std::size_t>& inputs) {
  impl_->HashAheadOf(inputs);
}
bool RecoveryStream::HashAheadPays() const { return impl_->kept > 0 && impl_->lanes < kAheadLanes; }
void RecoveryStream::HashAhead(const std::size_t* inputs, const void* const* data,
                               std::size_t count, std::uint64_t offset, std::size_t n) {
  impl_->HashAhead(inputs, data, count, offset, n);
}

std::uint64_t RecoveryStream::BytesLeft(const Plan& plan, std::size_t memory) {
  const std::uint64_t kept = LayoutFor(plan, memory).kept;
  std::uint64_t left = 0;
  for (const InputFile& f : plan.inputs) {
    for (std::uint64_t at = 0; at < f.length; at += plan.slice_size) {
      const std::uint64_t length = std::min(plan.slice_size, f.length - at);
      left += length > kept ? length - kept : 0;
    }
    if (f.length > plan.slice_size) left += f.length;
  }
  return left;
}

Status WriteRecovery(const Plan& plan, Folder& folder, const Options& options) {
  return RecoveryStream(plan, folder, options, 0).Finish();
}

}  // namespace velmo::par2
