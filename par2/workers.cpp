#include "workers.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMO_PAUSE() _mm_pause()
#else
#define VELMO_PAUSE() std::this_thread::yield()
#endif

namespace velmo::par2 {
namespace {

// Steps come a millisecond or so apart: a thread that waits a little while awake starts the
// next one at once, where waking from sleep took hundreds of microseconds here.
constexpr int kSpins = 2000;

template <typename Ready>
void SpinWhileNot(const Ready& ready) {
  for (int i = 0; i < kSpins && !ready(); ++i) VELMO_PAUSE();
}

}  // namespace

Workers::Workers(unsigned threads) {
  if (threads == 0) threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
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
    const std::size_t i = next_.fetch_add(1);
    if (i >= count_ || failed_.load(std::memory_order_relaxed)) return;
    try {
      (*fn_)(i);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!error_) error_ = std::current_exception();
      failed_ = true;
    }
  }
}

void Workers::Loop() {
  std::size_t seen = 0;
  for (;;) {
    auto ready = [&] { return quit_.load() || generation_.load() != seen; };
    SpinWhileNot(ready);
    if (!ready()) {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, ready);
    }
    if (quit_) return;
    seen = generation_.load();
    Drain();
    if (busy_.fetch_sub(1) == 1) {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_.notify_all();
    }
  }
}

void Workers::Run(std::size_t count, const std::function<void(std::size_t)>& fn) {
  if (count == 0) return;
  // A single task runs here alone.
  const bool wake = count > 1 && !threads_.empty();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fn_ = &fn;
    count_ = count;
    next_ = 0;
    failed_ = false;
    error_ = nullptr;
    busy_ = wake ? static_cast<unsigned>(threads_.size()) : 0;
    if (wake) ++generation_;
  }
  if (wake) start_.notify_all();
  Drain();
  auto done = [&] { return busy_.load() == 0; };
  SpinWhileNot(done);
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, done);
    error = error_;
    error_ = nullptr;
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace velmo::par2
