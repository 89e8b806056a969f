// Files read by name, at most a bounded number of them open at once whatever their count: a
// set may come with thousands of pieces and recovery files, and the process with a limit of
// 1,024 open files. A file is opened when it is read and closed again, least recently used
// first, when others need the room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "par2.h"

namespace velmo::par2 {

class SourcePool {
 public:
  // Files open at once, beyond those being read at this moment (at most one per thread).
  static constexpr std::size_t kMaxOpen = 128;

  explicit SourcePool(Folder& folder, std::size_t max_open = kMaxOpen);
  ~SourcePool();
  SourcePool(const SourcePool&) = delete;
  SourcePool& operator=(const SourcePool&) = delete;

  // The file `name` as a Source of its own, or nullptr when there is none. Its length is the
  // one seen now; when the file is opened again later and has another length, or is gone, its
  // reads throw Par2Error(kInputChanged). The Source lives as long as the pool.
  Source* Open(const std::string& name);

  std::size_t OpenNow() const;  // for tests

 private:
  class Pooled;
  struct Entry {
    std::string name;
    std::uint64_t length = 0;
    std::unique_ptr<Source> source;  // when open
    int users = 0;
    std::list<Entry*>::iterator lru;  // when open and unused
  };
  // The entry's file, open, kept so until Release.
  Source& Acquire(Entry& e);
  void Release(Entry& e);
  void CloseSpare();

  Folder& folder_;
  std::size_t max_open_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::vector<std::unique_ptr<Pooled>> pooled_;
  std::list<Entry*> unused_;  // open and not being read, least recently used first
  std::size_t open_ = 0;
};

}  // namespace velmo::par2
