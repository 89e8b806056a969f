// A fixed set of threads that run batches of numbered tasks, the caller's thread among them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmo::par2 {

class Workers {
 public:
  // `threads` in all, counting the caller's; 0 means UsableThreads().
  explicit Workers(unsigned threads);
  ~Workers();  // joins every thread
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  unsigned Size() const { return static_cast<unsigned>(threads_.size()) + 1; }
  // Runs fn(0) … fn(count - 1) across the threads and returns when all are done. The first
  // exception a task throws is rethrown here, once the others have finished; the tasks not yet
  // started are then skipped.
  void Run(std::size_t count, const std::function<void(std::size_t)>& fn);

 private:
  void Loop();
  // Claims and runs tasks of the current batch until none is left.
  void Drain();

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_, finished_;
  const std::function<void(std::size_t)>* fn_ = nullptr;
  // The batch's number, its task count and the next task to claim, in one word, so that a
  // thread that wakes late can never claim a task of another batch.
  std::atomic<std::uint64_t> claim_{0};
  std::atomic<std::size_t> done_{0};
  std::atomic<bool> quit_{false};
  std::exception_ptr error_;
  std::atomic<bool> failed_{false};
};

}  // namespace velmo::par2
