#include "workers.h"

#include <algorithm>
#include <chrono>

#include "par2.h"

#ifdef __linux__
#include <sched.h>
#endif

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMO_PAUSE() _mm_pause()
#else
#define VELMO_PAUSE() std::this_thread::yield()
#endif

namespace velmo::par2 {
namespace {

// claim_: batch number in the top 24 bits, task count and next task in 20 bits each.
constexpr int kIndexBits = 20;
constexpr std::uint64_t kIndexMask = (std::uint64_t{1} << kIndexBits) - 1;
std::uint64_t Batch(std::uint64_t c) { return c >> (2 * kIndexBits); }
std::uint64_t Count(std::uint64_t c) { return (c >> kIndexBits) & kIndexMask; }
std::uint64_t Index(std::uint64_t c) { return c & kIndexMask; }

// Batches come a millisecond or so apart: a thread that stays awake a little while starts the
// next one at once, where waking from sleep can take longer than the batch.
constexpr auto kSpin = std::chrono::microseconds(300);

template <typename Ready>
bool SpinUntil(const Ready& ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  while (!ready()) {
    for (int i = 0; i < 64 && !ready(); ++i) VELMO_PAUSE();
    if (std::chrono::steady_clock::now() > until) return ready();
  }
  return true;
}

}  // namespace

unsigned UsableThreads() {
#ifdef __linux__
  // What the process may run on (taskset, a container's cpuset), not what the machine has.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

Workers::Workers(unsigned threads) {
  if (threads == 0) threads = UsableThreads();
  for (unsigned i = 1; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
}

Workers::~Workers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  start_.notify_all();
  for (auto& t : threads_) t.join();
}

void Workers::Drain() {
  for (;;) {
    std::uint64_t c = claim_.load();
    if (Index(c) >= Count(c)) return;
    if (!claim_.compare_exchange_weak(c, c + 1)) continue;
    // Claimed: the batch cannot end before this task does, so fn_ is still its function.
    if (!failed_.load(std::memory_order_relaxed)) {
      try {
        (*fn_)(static_cast<std::size_t>(Index(c)));
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) error_ = std::current_exception();
        failed_ = true;
      }
    }
    if (done_.fetch_add(1) + 1 == Count(c)) {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_.notify_all();
    }
  }
}

void Workers::Loop() {
  std::uint64_t seen = 0;
  for (;;) {
    auto ready = [&] { return quit_.load() || Batch(claim_.load()) != seen; };
    if (!SpinUntil(ready)) {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, ready);
    }
    if (quit_) return;
    seen = Batch(claim_.load());
    Drain();
  }
}

void Workers::Run(std::size_t count, const std::function<void(std::size_t)>& fn) {
  if (count == 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fn_ = &fn;
    failed_ = false;
    error_ = nullptr;
    done_ = 0;
    const std::uint64_t batch = (Batch(claim_.load()) + 1) & 0xffffff;
    claim_ = batch << (2 * kIndexBits) | std::uint64_t{count} << kIndexBits;
  }
  if (count > 1) start_.notify_all();
  Drain();
  auto all_done = [&] { return done_.load() == count; };
  if (!SpinUntil(all_done)) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, all_done);
  }
  std::exception_ptr error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    error = error_;
    error_ = nullptr;
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace velmo::par2
