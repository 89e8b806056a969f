/*
 * Hands out sources that borrow an open file for one read at a time: a read acquires its entry,
 * reopening the file by name if needed, and releases it afterwards. One mutex guards the counts
 * and the list of idle files, but the read itself runs outside it, so reads can overlap.
 */
#include "source_pool.h"

namespace velmo::par2 {

class SourcePool::Pooled : public Source {
 public:
  Pooled(SourcePool& pool, Entry& entry) : pool_(pool), entry_(entry) {}
  std::uint64_t Length() override { return entry_.length; }
  void ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    Source& source = pool_.Acquire(entry_);
    // A failed read must still give up its hold, or the entry would never become idle and
    // closable.
    try {
      source.ReadAt(offset, buffer, n);
    } catch (...) {
      pool_.Release(entry_);
      throw;
    }
    pool_.Release(entry_);
  }

 private:
  SourcePool& pool_;
  Entry& entry_;
};

SourcePool::SourcePool(Folder& folder, std::size_t max_open)
    : folder_(folder), max_open_(max_open) {}
SourcePool::~SourcePool() = default;

Source* SourcePool::Open(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::unique_ptr<Source> source = folder_.OpenRead(name);
  if (!source) return nullptr;
  auto entry = std::make_unique<Entry>();
  entry->name = name;
  entry->length = source->Length();
  entry->source = std::move(source);
  ++open_;
  unused_.push_back(entry.get());
  entry->lru = std::prev(unused_.end());
  CloseSpare();
  pooled_.push_back(std::make_unique<Pooled>(*this, *entry));
  entries_.push_back(std::move(entry));
  return pooled_.back().get();
}

std::size_t SourcePool::OpenNow() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

Source& SourcePool::Acquire(Entry& e) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (e.source) {
    // Only the first reader unlinks the entry: `lru` is valid only while nobody reads it.
    if (e.users++ == 0) unused_.erase(e.lru);
    return *e.source;
  }
  CloseSpare();
  std::unique_ptr<Source> source = folder_.OpenRead(e.name);
  // Checked before anything is counted, so a throw leaves the entry closed and without users.
  if (!source || source->Length() != e.length)
    throw Par2Error(Par2ErrorKind::kInputChanged,
                    "\"" + e.name + "\" is gone or has another length than when first read");
  e.source = std::move(source);
  ++open_;
  ++e.users;
  return *e.source;
}

void SourcePool::Release(Entry& e) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (--e.users > 0) return;
  unused_.push_back(&e);
  e.lru = std::prev(unused_.end());
  CloseSpare();
}

// Closes unused files, oldest first, until there is room for one more.
void SourcePool::CloseSpare() {
  // Files being read are not in the list, so `open_` can exceed the limit: with a limit of 4 and 5
  // being read, the first release closes that file, leaving 4.
  while (open_ >= max_open_ && !unused_.empty()) {
    Entry* old = unused_.front();
    unused_.pop_front();
    old->source.reset();
    --open_;
  }
}

}  // namespace velmo::par2
