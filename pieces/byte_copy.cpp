/*
 * Copies byte ranges between open descriptors by one of two methods, and can hash them on the way.
 * CopyRanges reads the global method and hashing switches once, then either runs a reader thread
 * ahead of the writing caller or lets the kernel copy while a second thread hashes the source. In
 * both, the two threads share a mutex, a condition variable and a progress count held on the
 * caller's stack, so the helper is joined before the function returns or throws. An error caught
 * in the helper is kept and rethrown on the caller's thread.
 */
#include "byte_copy.h"

#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "fd.h"
#include "file_error.h"

namespace velmo {

namespace {

// Small enough that a stop asked for mid-copy takes effect within a fraction of a second even
// on a slow stick; large enough that the calls cost nothing.
constexpr std::int64_t kKernelChunk = std::int64_t{4} << 20;
constexpr std::size_t kPageSize = 4096;

// Process-wide switches. CopyRanges loads them at its start, so a change made during a copy takes
// effect with the next one.
std::atomic<CopyMethod> g_method{CopyMethod::kPipeline};
std::atomic<bool> g_hashing{true};

const char* const kShortSource = "файл короче, чем ожидалось";

// These errors mean that copy_file_range cannot serve this pair of descriptors, not that the copy
// failed. EBADF is among them because the call gives it for an O_APPEND target. If a descriptor
// really is bad, the read/write fallback meets the error again and reports it.
bool KernelCopyUnsupported(int err) {
  return err == EXDEV || err == ENOSYS || err == EINVAL || err == EOPNOTSUPP || err == EBADF;
}

// Decides which path a failed copy_file_range is reported under, since one call both reads and
// writes: ENOSPC names the target, an error not listed here the source.
bool WriteSideError(int err) {
  return err == ENOSPC || err == EFBIG || err == EDQUOT || err == EROFS || err == EPERM ||
         err == EIO;
}

// Page-aligned: a buffer off a page boundary measured 1.1–1.3× slower here.
class AlignedBuffer {
 public:
  explicit AlignedBuffer(std::size_t size) {
    // posix_memalign returns its error instead of setting errno. Asking for at least one byte
    // avoids a zero-size request, whose result may be a null pointer.
    if (::posix_memalign(&data_, kPageSize, std::max<std::size_t>(size, 1)) != 0)
      throw std::bad_alloc();
  }
  ~AlignedBuffer() { std::free(data_); }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  char* get() const { return static_cast<char*>(data_); }

 private:
  void* data_ = nullptr;
};

// The ring of one calling thread, kept between copies: a split of 999 pieces would otherwise
// map and fault in fresh pages for every piece.
char* Ring() {
  // Four slots of 1 MiB, so 4 MiB per calling thread, freed when that thread ends. Copies and
  // HashRange on one thread share these buffers, so a callback that runs on the caller's thread
  // must not start another of them there: it would overwrite chunks still in use.
  thread_local AlignedBuffer ring(static_cast<std::size_t>(kRingSlots) * kCopyChunk);
  return ring.get();
}

class Hasher {
 public:
  Hasher() : state_(XXH3_createState()) {
    if (state_ == nullptr) throw std::bad_alloc();
    // A freshly created state holds no usable hash state until it is reset, so this must come
    // before the first Update.
    XXH3_128bits_reset(state_);
  }
  ~Hasher() { XXH3_freeState(state_); }
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  void Reset() { XXH3_128bits_reset(state_); }
  void Update(const char* data, std::size_t size) { XXH3_128bits_update(state_, data, size); }
  Hash128 Digest() const {
    const XXH128_hash_t h = XXH3_128bits_digest(state_);
    return {h.high64, h.low64};
  }

 private:
  XXH3_state_t* state_;
};

// Reads exactly `size` bytes at `offset`; a file that ends first is a failure.
void ReadFull(int fd, const std::string& path, char* data, std::size_t size, std::int64_t offset) {
  while (size > 0) {
    // pread takes its own offset and leaves the descriptor's position alone, so the threads can
    // read the same descriptor without disturbing each other.
    const ssize_t n = ::pread(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError::FromErrno(path, errno);
    }
    // Zero bytes means the end of the file. For 10 bytes asked at offset 2 of a 5-byte file, the
    // first pass gets 3 and the next gets 0 and throws.
    if (n == 0) throw FileError(path, kShortSource);
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
}

// A reader thread reads (and hashes) chunks into a ring of buffers while this thread writes
// them out, so the hashing costs no time of the writer's. The reader runs ahead across range
// boundaries: a split's next piece is already being read while this one is written.
void PipelineRanges(const RangeCopy& copy, const ChunkFn& on_chunk, bool hashing) {
  struct Slot {
    std::size_t size = 0;
    bool last = false;  // the range's last chunk, carrying its hash
    Hash128 hash;
  };
  char* const ring = Ring();
  const auto data = [ring](int slot) { return ring + static_cast<std::size_t>(slot) * kCopyChunk; };
  Slot slots[kRingSlots];
  std::mutex m;
  std::condition_variable cv;
  // Slots counted here belong to the writer, the rest to the reader. Both go round the ring in the
  // same order, so this one count, changed under the mutex, lets them touch buffers and slots
  // without holding the lock.
  int filled = 0;
  bool stop = false;
  std::exception_ptr error;

  std::thread reader([&] {
    try {
      Hasher hasher;
      int slot = 0;
      for (std::size_t r = 0; r < copy.count; ++r) {
        // Destroyed at the end of this range's pass, which drops its `owned` reference before the
        // next source is asked for.
        RangeSource src = copy.source(r);
        hasher.Reset();
        std::int64_t pos = 0;
        // A range of no bytes still takes one slot, so that its begin and end are called.
        do {
          {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return filled < kRingSlots || stop; });
            // The writer has given up, so nobody will take another chunk.
            if (stop) return;
          }
          const auto n = static_cast<std::size_t>(
              std::min<std::int64_t>(static_cast<std::int64_t>(kCopyChunk), src.length - pos));
          // Read without the lock: the slot is not yet counted in `filled`, so the writer does not
          // look at it.
          ReadFull(src.fd, src.path, data(slot), n, src.offset + pos);
          if (hashing) hasher.Update(data(slot), n);
          pos += static_cast<std::int64_t>(n);
          Slot& s = slots[slot];
          s.size = n;
          // For a length of 0 both sides are 0, so the single empty slot is also the last. A range
          // of 2 MiB + 5 takes three slots of 1 MiB, 1 MiB and 5 bytes, and the third is the last.
          s.last = pos == src.length;
          s.hash = s.last && hashing ? hasher.Digest() : Hash128{};
          std::lock_guard lock(m);
          // Hands the slot over. It must follow the writes to the slot's fields, since the writer
          // may read them as soon as the lock is released.
          ++filled;
          cv.notify_all();
          slot = (slot + 1) % kRingSlots;
        } while (pos < src.length);
      }
    } catch (...) {
      std::lock_guard lock(m);
      // Chunks read before the failure stay in the ring, and the writer still writes them before
      // it meets the error.
      error = std::current_exception();
      cv.notify_all();
    }
  });

  try {
    int slot = 0;
    std::int64_t done = 0;
    for (std::size_t r = 0; r < copy.count; ++r) {
      const RangeTarget target = copy.begin(r);
      for (bool last = false; !last;) {
        {
          std::unique_lock lock(m);
          cv.wait(lock, [&] { return filled > 0 || error; });
          // An error is raised only once the ring is empty, so what was read ahead of it is
          // written first.
          if (filled == 0) std::rethrow_exception(error);
        }
        const Slot s = slots[slot];
        WriteAll(target.fd, target.path, data(slot), s.size);
        {
          std::lock_guard lock(m);
          // Gives the buffer back, so it has to come after WriteAll; any earlier and the reader
          // could overwrite bytes still being written.
          --filled;
          cv.notify_all();
        }
        slot = (slot + 1) % kRingSlots;
        done += static_cast<std::int64_t>(s.size);
        // `done` runs on across ranges, and an empty chunk is not reported. A stop asked for on a
        // range's last chunk leaves that range without its `end` call.
        if (s.size > 0 && on_chunk && !on_chunk(done)) throw StopRequested();
        last = s.last;
        if (last) copy.end(r, s.hash);
      }
    }
  } catch (...) {
    {
      std::lock_guard lock(m);
      // Wakes a reader waiting for a free slot. One in the middle of a read finishes that chunk
      // first. The join must come before the rethrow, because the reader uses this function's
      // locals and destroying a joinable thread ends the process.
      stop = true;
      cv.notify_all();
    }
    reader.join();
    throw;
  }
  reader.join();
  if (error) std::rethrow_exception(error);
}

// The kernel copies; a second thread reads back from the page cache what has been copied and
// hashes it, one chunk behind.
Hash128 KernelCopy(int from_fd, const std::string& from_path, std::int64_t from_offset, int to_fd,
                   const std::string& to_path, std::int64_t length, const ChunkFn& on_chunk,
                   bool hashing) {
  std::mutex m;
  std::condition_variable cv;
  std::int64_t copied = 0;
  bool stop = false;
  std::exception_ptr error;
  Hasher hasher;
  // The ring's first buffer serves a read/write fallback, its second the hash thread.
  char* const buffer = Ring();

  std::thread hash_thread;
  if (hashing) {
    // The buffer is passed in because Ring() called on the new thread would allocate a ring of
    // that thread's own.
    hash_thread = std::thread([&, hash_buffer = buffer + kCopyChunk] {
      try {
        for (std::int64_t pos = 0; pos < length;) {
          std::int64_t ready = 0;
          {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return copied > pos || stop; });
            // A stop does not end the thread while copied bytes are still unhashed. The normal end
            // of a copy relies on this: finish() sets `stop`, and the remainder is hashed before
            // the join returns.
            if (stop && copied <= pos) return;
            ready = copied;
          }
          while (pos < ready) {
            const auto n = static_cast<std::size_t>(
                std::min<std::int64_t>(static_cast<std::int64_t>(kCopyChunk), ready - pos));
            ReadFull(from_fd, from_path, hash_buffer, n, from_offset + pos);
            hasher.Update(hash_buffer, n);
            pos += static_cast<std::int64_t>(n);
          }
        }
      } catch (...) {
        std::lock_guard lock(m);
        // The copy itself goes on; the error is rethrown after finish().
        error = std::current_exception();
      }
    });
  }
  const auto publish = [&](std::int64_t done) {
    {
      std::lock_guard lock(m);
      copied = done;
      cv.notify_all();
    }
    // Called outside the lock, so a slow callback does not hold up the hash thread.
    if (on_chunk && !on_chunk(done)) throw StopRequested();
  };
  const auto finish = [&] {
    {
      std::lock_guard lock(m);
      stop = true;
      cv.notify_all();
    }
    // With hashing off no thread was started, and joining it would throw.
    if (hash_thread.joinable()) hash_thread.join();
  };

  try {
    std::int64_t done = 0;
    bool kernel = true;
#ifdef __linux__
    while (done < length && kernel) {
      loff_t offset = from_offset + done;
      const auto want = static_cast<std::size_t>(std::min(length - done, kKernelChunk));
      // The source offset is passed by pointer, so the descriptor's position stays put. The null
      // target offset makes the call write at the target's position and advance it, which is where
      // the fallback must carry on.
      const ssize_t n = ::copy_file_range(from_fd, &offset, to_fd, nullptr, want, 0);
      if (n < 0) {
        const int err = errno;
        if (err == EINTR) continue;
        if (KernelCopyUnsupported(err)) {
          kernel = false;
          break;
        }
        throw FileError::FromErrno(WriteSideError(err) ? to_path : from_path, err);
      }
      if (n == 0) throw FileError(from_path, kShortSource);
      done += n;
      publish(done);
    }
#endif
    // Picks up where the kernel stopped: if it refuses after 8 MiB, `done` is 8 MiB and reading
    // resumes at `from_offset` plus that. Without copy_file_range this loop does the whole copy.
    if (done < length) {
      while (done < length) {
        const auto n = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(kCopyChunk), length - done));
        ReadFull(from_fd, from_path, buffer, n, from_offset + done);
        WriteAll(to_fd, to_path, buffer, n);
        done += static_cast<std::int64_t>(n);
        publish(done);
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
  if (error) std::rethrow_exception(error);
  // Read after the join, when the hash thread no longer touches the hasher.
  return hashing ? hasher.Digest() : Hash128{};
}

}  // namespace

std::string Hash128::Hex() const {
  char text[33];
  // Padding to 16 digits keeps leading zeros, so the text is 32 digits and the buffer needs one
  // more for the terminator.
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(high),
                static_cast<unsigned long long>(low));
  return text;
}

bool Hash128::FromHex(const std::string& text, Hash128& hash) {
  if (text.size() != 32) return false;
  std::uint64_t parts[2] = {0, 0};
  for (std::size_t i = 0; i < 32; ++i) {
    const char c = text[i];
    int d = 0;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    // Digits 0–15 build the high half and 16–31 the low one, four bits at a time: "06" at the
    // start gives 0x0, then 0x6. `hash` is assigned only after the whole text has passed.
    parts[i / 16] = (parts[i / 16] << 4) | static_cast<std::uint64_t>(d);
  }
  hash = {parts[0], parts[1]};
  return true;
}

void UseCopyMethod(CopyMethod method) { g_method = method; }
void UseHashing(bool on) { g_hashing = on; }
bool HashingOn() { return g_hashing; }

void CopyRanges(const RangeCopy& copy, const ChunkFn& on_chunk) {
  const bool hashing = g_hashing;
  if (g_method == CopyMethod::kPipeline) return PipelineRanges(copy, on_chunk, hashing);
  std::int64_t before = 0;
  for (std::size_t r = 0; r < copy.count; ++r) {
    const RangeSource src = copy.source(r);
    const RangeTarget target = copy.begin(r);
    const Hash128 hash = KernelCopy(
        src.fd, src.path, src.offset, target.fd, target.path, src.length,
        [&](std::int64_t done) { return !on_chunk || on_chunk(before + done); }, hashing);
    before += src.length;
    copy.end(r, hash);
  }
}

Hash128 CopyRange(int from_fd, const std::string& from_path, std::int64_t from_offset, int to_fd,
                  const std::string& to_path, std::int64_t length, const ChunkFn& on_chunk) {
  Hash128 result;
  CopyRanges({1,
              [&](std::size_t) {
                return RangeSource{from_fd, from_path, from_offset, length};
              },
              [&](std::size_t) {
                return RangeTarget{to_fd, to_path};
              },
              [&](std::size_t, const Hash128& hash) { result = hash; }},
             on_chunk);
  return result;
}

Hash128 HashRange(int fd, const std::string& path, std::int64_t offset, std::int64_t length,
                  const ChunkFn& on_chunk) {
  char* const buffer = Ring();
  // Hashes whatever UseHashing says. A length of 0 skips the loop and gives the hash of no bytes.
  Hasher hasher;
  for (std::int64_t done = 0; done < length;) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(kCopyChunk), length - done));
    ReadFull(fd, path, buffer, n, offset + done);
    hasher.Update(buffer, n);
    done += static_cast<std::int64_t>(n);
    if (on_chunk && !on_chunk(done)) throw StopRequested();
  }
  return hasher.Digest();
}

}  // namespace velmo
