#include "copy_engine.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "aligned_buffer.h"

namespace velmo {

namespace {

// Small enough that a stop asked for mid-copy takes effect within a fraction of a second even
// where the system copies for real; large enough that the calls cost nothing where it clones.
constexpr std::int64_t kKernelChunk = std::int64_t{32} << 20;

// Calls fn(offset, size) for consecutive parts of at most `chunk` bytes; a range of no bytes
// still gets one call, so that its begin and end are seen.
template <typename Fn>
void ForChunks(std::int64_t length, std::int64_t chunk, Fn&& fn) {
  std::int64_t pos = 0;
  do {
    const std::int64_t n = std::min(chunk, length - pos);
    fn(pos, n);
    pos += n;
  } while (pos < length);
}

// Exactly `size` bytes at `offset`; a source that ends first has changed under us.
void ReadFull(const os::File& file, char* data, std::size_t size, std::int64_t offset) {
  if (file.ReadAt(data, size, offset) != size)
    throw ProblemError({ProblemCode::kSourceChanged, file.Path()});
}

// The second thread of a durable copy: waits for each written chunk to reach the device and
// syncs each finished file, while the writer goes on. It holds the files until then.
class Syncer {
 public:
  Syncer(bool on, std::int64_t lag) : on_(on), lag_(lag) {
    if (on_) thread_ = std::thread([this] { Loop(); });
  }
  ~Syncer() { Stop(); }

  // A chunk just written: its writeback starts now and is waited for later.
  void Wrote(const std::shared_ptr<os::File>& file, std::int64_t offset, std::int64_t size) {
    if (!on_ || size == 0) {
      durable_ += on_ ? 0 : size;
      return;
    }
    file->StartWriteback(offset, size);
    Push({file, offset, size, false});
  }
  // The file's last range is written: it is synced once its chunks are on the device.
  void Finished(const std::shared_ptr<os::File>& file) {
    if (on_) Push({file, 0, 0, true});
  }
  // Waits until everything pushed is durable; throws what the syncs reported.
  void Drain() {
    if (!on_) return;
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return (tasks_.empty() && !busy_) || error_; });
    if (error_) std::rethrow_exception(error_);
  }
  std::int64_t Durable() const {
    std::lock_guard lock(m_);
    return durable_;
  }
  // What is still queued is not waited for: after a Drain nothing is, and otherwise the files
  // are being given up.
  void Stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(m_);
      stop_ = true;
      tasks_.clear();
      cv_.notify_all();
    }
    thread_.join();
  }

 private:
  struct Task {
    std::shared_ptr<os::File> file;
    std::int64_t offset = 0;
    std::int64_t size = 0;
    bool sync = false;
  };

  void Push(Task task) {
    std::unique_lock lock(m_);
    // The writer runs at most `lag_` bytes ahead of the device.
    cv_.wait(lock, [&] { return pending_ <= lag_ || error_; });
    if (error_) std::rethrow_exception(error_);
    pending_ += task.size;
    tasks_.push_back(std::move(task));
    cv_.notify_all();
  }

  void Loop() {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !tasks_.empty() || stop_; });
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
        busy_ = true;
      }
      try {
        if (task.sync)
          task.file->Sync();
        else
          task.file->WaitWriteback(task.offset, task.size);
      } catch (...) {
        std::lock_guard lock(m_);
        if (!error_) error_ = std::current_exception();
      }
      task.file.reset();
      std::lock_guard lock(m_);
      busy_ = false;
      pending_ -= task.size;
      durable_ += task.size;
      cv_.notify_all();
    }
  }

  const bool on_;
  const std::int64_t lag_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<Task> tasks_;
  std::int64_t pending_ = 0;
  std::int64_t durable_ = 0;
  bool busy_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

// What both methods share: the targets' writes, their writeback and the progress callback.
class Writer {
 public:
  Writer(const CopyOptions& options, const ChunkFn& on_chunk)
      : syncer_(options.durable, options.writeback_lag), on_chunk_(on_chunk) {}

  void Begin(RangeTarget target) {
    target_ = std::move(target);
    pos_ = target_.offset;
  }
  void Write(const char* data, std::size_t size) {
    if (target_.file) target_.file->Write(data, size);
    Wrote(static_cast<std::int64_t>(size));
  }
  // `size` bytes have reached the target by other means (the system's copy); `shared` when the
  // system shared extents, so there is nothing to write back.
  void Wrote(std::int64_t size, bool shared = false) {
    if (target_.file && !shared) syncer_.Wrote(target_.file, pos_, size);
    pos_ += size;
    written_ += size;
    if (size > 0 && on_chunk_ && !on_chunk_(written_, target_.file ? syncer_.Durable() : written_))
      throw StopRequested();
  }
  void End() {
    if (target_.file && target_.sync) syncer_.Finished(target_.file);
    target_ = {};
  }
  void Drain() {
    syncer_.Drain();
    if (on_chunk_ && written_ > 0 && !on_chunk_(written_, written_)) throw StopRequested();
  }
  void Abandon() { syncer_.Stop(); }
  os::File* Target() const { return target_.file.get(); }

 private:
  Syncer syncer_;
  const ChunkFn& on_chunk_;
  RangeTarget target_;
  std::int64_t pos_ = 0;
  std::int64_t written_ = 0;
};

// The chunks between the reading thread and the writing one: a fixed ring of slots, so memory
// stays at slots x chunk however large the copy is.
class Ring {
 public:
  struct Slot {
    std::size_t size = 0;
    bool last = false;  // the range's last chunk, carrying its hash
    Hash128 hash;
  };

  Ring(int slots_count, std::size_t chunk)
      : count_(slots_count),
        chunk_(chunk),
        memory_(static_cast<std::size_t>(slots_count) * chunk, false, os::PageSize()),
        slots_(static_cast<std::size_t>(slots_count)) {}

  char* Data(int slot) { return memory_.chars() + static_cast<std::size_t>(slot) * chunk_; }
  Slot& At(int slot) { return slots_[static_cast<std::size_t>(slot)]; }
  int Next(int slot) const { return (slot + 1) % count_; }
  std::size_t Chunk() const { return chunk_; }

  // The reader's side: waits for a free slot; a stopped ring ends the reader.
  void WaitFree() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return filled_ < count_ || stop_; });
    if (stop_) throw StopRequested();
  }
  void Filled() { Change(+1); }
  void Failed(std::exception_ptr error) {
    std::lock_guard lock(m_);
    error_ = std::move(error);
    cv_.notify_all();
  }

  // The writer's side: waits for a filled slot, or passes on the reader's fault.
  void WaitFilled() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return filled_ > 0 || error_; });
    if (filled_ == 0) std::rethrow_exception(error_);
  }
  void Emptied() { Change(-1); }
  void Stop() {
    std::lock_guard lock(m_);
    stop_ = true;
    cv_.notify_all();
  }
  // Read after the reader has been joined.
  std::exception_ptr Error() const { return error_; }

 private:
  void Change(int by) {
    std::lock_guard lock(m_);
    filled_ += by;
    cv_.notify_all();
  }

  const int count_;
  const std::size_t chunk_;
  AlignedBuffer memory_;
  std::vector<Slot> slots_;
  std::mutex m_;
  std::condition_variable cv_;
  int filled_ = 0;
  bool stop_ = false;
  std::exception_ptr error_;
};

// The reading thread: reads and hashes every range in order into the ring.
void FillRing(const RangeCopy& copy, const CopyOptions& options, Ring& ring) {
  try {
    Hasher hasher;
    int slot = 0;
    for (std::size_t r = 0; r < copy.count; ++r) {
      const RangeSource src = copy.source(r);
      hasher.Reset();
      ForChunks(src.length, static_cast<std::int64_t>(ring.Chunk()),
                [&](std::int64_t pos, std::int64_t n) {
                  ring.WaitFree();
                  const auto size = static_cast<std::size_t>(n);
                  char* data = ring.Data(slot);
                  ReadFull(*src.file, data, size, src.offset + pos);
                  if (options.hashing) hasher.Update(data, size);
                  if (copy.bytes) copy.bytes(r, pos, data, size);
                  Ring::Slot& s = ring.At(slot);
                  s.size = size;
                  s.last = pos + n == src.length;
                  s.hash = s.last && options.hashing ? hasher.Digest() : Hash128{};
                  ring.Filled();
                  slot = ring.Next(slot);
                });
    }
  } catch (const StopRequested&) {
  } catch (...) {
    ring.Failed(std::current_exception());
  }
}

// The writing side, on the calling thread: each range's chunks to its target, then its hash.
void DrainRing(const RangeCopy& copy, Writer& writer, Ring& ring) {
  int slot = 0;
  for (std::size_t r = 0; r < copy.count; ++r) {
    writer.Begin(copy.begin(r));
    Hash128 hash;
    for (bool last = false; !last;) {
      ring.WaitFilled();
      const Ring::Slot s = ring.At(slot);
      writer.Write(ring.Data(slot), s.size);
      ring.Emptied();
      slot = ring.Next(slot);
      last = s.last;
      hash = s.hash;
    }
    writer.End();
    copy.end(r, hash);
  }
}

void RingRanges(const RangeCopy& copy, const CopyOptions& options, Writer& writer) {
  Ring ring(std::max(2, options.ring_slots), options.chunk);
  std::thread reader([&] { FillRing(copy, options, ring); });
  const auto join_reader = [&] {
    ring.Stop();
    reader.join();
  };
  try {
    DrainRing(copy, writer, ring);
  } catch (...) {
    join_reader();
    throw;
  }
  join_reader();
  if (ring.Error()) std::rethrow_exception(ring.Error());
}

// Hashes the ranges handed to it on threads of its own, several ranges at once: where the system
// copies by sharing extents, hashing is all the work there is. The hashes come back in order.
class RangeHashers {
 public:
  RangeHashers(const CopyOptions& options, const RangeCopy& copy)
      : chunk_(options.chunk), hashing_(options.hashing), bytes_(copy.bytes), hashes_(copy.count) {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    for (unsigned t = 0; t < threads; ++t) threads_.emplace_back([this] { Loop(); });
    window_ = 2 * threads;
  }
  ~RangeHashers() { Stop(); }

  // Hands range `i` over; waits while too many are in hand, so few files stay open.
  void Add(std::size_t i, RangeSource source) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return queued_ < window_ || error_; });
    if (error_) std::rethrow_exception(error_);
    jobs_.push_back({i, std::move(source)});
    ++queued_;
    cv_.notify_all();
  }
  // The hash of range `i`, once it is ready.
  Hash128 Take(std::size_t i) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return hashes_[i].has_value() || error_; });
    if (error_) std::rethrow_exception(error_);
    return *hashes_[i];
  }
  void Stop() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
      cv_.notify_all();
    }
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  struct Job {
    std::size_t i = 0;
    RangeSource source;
  };
  void Loop() {
    AlignedBuffer buffer(chunk_, false, os::PageSize());
    Hasher hasher;
    for (;;) {
      Job job;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !jobs_.empty() || stop_; });
        // Stopped with jobs left only when the copy failed: their hashes are not wanted.
        if (stop_ || jobs_.empty() || error_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      try {
        hasher.Reset();
        ForChunks(job.source.length, static_cast<std::int64_t>(chunk_),
                  [&](std::int64_t pos, std::int64_t n) {
                    if (n == 0) return;
                    ReadFull(*job.source.file, buffer.chars(), static_cast<std::size_t>(n),
                             job.source.offset + pos);
                    if (hashing_) hasher.Update(buffer.chars(), static_cast<std::size_t>(n));
                    if (bytes_) bytes_(job.i, pos, buffer.chars(), static_cast<std::size_t>(n));
                  });
        job.source = {};  // its file closes now
        std::lock_guard lock(m_);
        hashes_[job.i] = hashing_ ? hasher.Digest() : Hash128{};
        --queued_;
        cv_.notify_all();
      } catch (...) {
        std::lock_guard lock(m_);
        if (!error_) error_ = std::current_exception();
        cv_.notify_all();
        return;
      }
    }
  }

  const std::size_t chunk_;
  const bool hashing_;
  const std::function<void(std::size_t, std::int64_t, const char*, std::size_t)>& bytes_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  std::vector<std::optional<Hash128>> hashes_;
  std::size_t queued_ = 0;
  std::size_t window_ = 0;
  bool stop_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> threads_;
};

// The system copies range by range (sharing extents where the file system clones); the hashers
// read each range back from the page cache meanwhile.
void KernelRanges(const RangeCopy& copy, const CopyOptions& options, Writer& writer) {
  AlignedBuffer buffer(options.chunk, false, os::PageSize());
  std::optional<RangeHashers> hashers;
  if (options.hashing || copy.bytes) hashers.emplace(options, copy);
  try {
    bool kernel = true;
    for (std::size_t r = 0; r < copy.count; ++r) {
      RangeSource src = copy.source(r);
      writer.Begin(copy.begin(r));
      ForChunks(src.length, kKernelChunk, [&](std::int64_t pos, std::int64_t n) {
        if (n == 0) return;
        std::int64_t done = -1;
        if (kernel && writer.Target() != nullptr) {
          done = writer.Target()->CopyFrom(*src.file, src.offset + pos, n);
          if (done >= 0 && done < n)
            throw ProblemError({ProblemCode::kSourceChanged, src.file->Path()});
          if (done < 0) kernel = false;  // not between these files: read and write
        }
        if (done < 0)
          ForChunks(n, static_cast<std::int64_t>(options.chunk),
                    [&](std::int64_t at, std::int64_t part) {
                      ReadFull(*src.file, buffer.chars(), static_cast<std::size_t>(part),
                               src.offset + pos + at);
                      if (writer.Target() != nullptr)
                        writer.Target()->Write(buffer.chars(), static_cast<std::size_t>(part));
                    });
        writer.Wrote(n, done >= 0 && options.shares_extents);
      });
      writer.End();
      if (hashers) hashers->Add(r, std::move(src));
    }
    // In order, as the ranges went: a join checks its pieces so.
    for (std::size_t r = 0; r < copy.count; ++r)
      copy.end(r, hashers ? hashers->Take(r) : Hash128{});
  } catch (...) {
    if (hashers) hashers->Stop();
    throw;
  }
}

}  // namespace

void CopyRanges(const RangeCopy& copy, const CopyOptions& options, const ChunkFn& on_chunk) {
  Writer writer(options, on_chunk);
  try {
    if (options.method == CopyMethod::kKernel)
      KernelRanges(copy, options, writer);
    else
      RingRanges(copy, options, writer);
    writer.Drain();
  } catch (...) {
    writer.Abandon();
    throw;
  }
}

Hash128 HashFile(const os::Folder& folder, std::string_view name, const ChunkFn& on_chunk) {
  auto file = std::make_shared<os::File>(folder.OpenForReading(name));
  const std::int64_t length = file->State().size;
  Hash128 hash;
  CopyOptions options;
  options.durable = false;
  CopyRanges(
      {1,
       [&](std::size_t) {
         return RangeSource{file.get(), 0, length, file};
       },
       [](std::size_t) { return RangeTarget{}; }, [&](std::size_t, const Hash128& h) { hash = h; }},
      options, on_chunk);
  return hash;
}

}  // namespace velmo
