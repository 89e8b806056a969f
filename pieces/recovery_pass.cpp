#include "recovery_pass.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "copy_engine.h"
#include "hash.h"
#include "par2.h"
#include "piece_set.h"
#include "problem.h"

namespace velmo {

namespace {

// Runs fn(0) … fn(count - 1) on up to `threads` threads; the first exception is thrown once
// all have ended.
void ForEachOnThreads(std::size_t count, unsigned threads,
                      const std::function<void(std::size_t)>& fn,
                      const std::atomic<bool>* cancel = nullptr) {
  std::atomic<std::size_t> next{0};
  std::mutex m;
  std::exception_ptr error;
  auto work = [&] {
    for (std::size_t i; (i = next++) < count;) {
      if (cancel && *cancel) return;
      try {
        fn(i);
      } catch (...) {
        std::lock_guard lock(m);
        if (!error) error = std::current_exception();
        next = count;
      }
    }
  };
  std::vector<std::thread> pool;
  const std::size_t n = std::min<std::size_t>(std::max(1u, threads), count);
  for (std::size_t t = 1; t < n; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  if (error) std::rethrow_exception(error);
}

unsigned HeadThreads() { return std::clamp(par2::UsableThreads(), 1u, 8u); }

}  // namespace

std::int64_t OnePassReads(const SetInputs& inputs, int recovery_pieces, std::int64_t piece_size) {
  const par2::Plan plan = RecoveryPlan(inputs, recovery_pieces, piece_size);
  std::int64_t reads = static_cast<std::int64_t>(par2::RecoveryStream::BytesLeft(plan));
  for (const auto& [name, length] : inputs)
    if (PieceNumber(name) == 0) reads += length;
  return reads;
}

std::vector<StagedFile> StagedRecoveryFiles(const os::Folder& stage,
                                            const std::vector<std::string>& names) {
  std::vector<StagedFile> staged(names.size());
  ForEachOnThreads(names.size(), HeadThreads(), [&](std::size_t i) {
    staged[i] = {names[i], stage.StateOf(names[i])->size, HashFile(stage, names[i])};
  });
  return staged;
}

struct RecoveryPass::Impl {
  Impl(const os::Folder& from_in, const os::Folder& to_in, const SetInputs& inputs_in,
       int recovery_pieces, std::int64_t piece_size, std::string shown_in)
      : from(from_in),
        to(to_in),
        inputs(inputs_in),
        plan(RecoveryPlan(inputs_in, recovery_pieces, piece_size)),
        folder(from_in, to_in),
        stream(plan, folder, Par2Options([this](std::int64_t done, std::int64_t total) {
                 return !progress || progress(done, total);
               })),
        shown(std::move(shown_in)) {}
  const os::Folder& from;
  const os::Folder& to;
  SetInputs inputs;
  par2::Plan plan;
  WriterFolder folder;
  // Finish's, once it runs.
  std::function<bool(std::int64_t, std::int64_t)> progress;
  par2::RecoveryStream stream;
  std::string shown;
  // The split's heads, read while the copy begins.
  std::thread heads;
  std::atomic<bool> cancel{false};
  std::exception_ptr heads_error;
  // The hashes of the pieces read ahead: the copy's must be the same.
  std::vector<Hash128> listed_hashes;

  // The heads, and the hashes of the first `listed` pieces for the record's.
  void SplitHeads(const os::File& source, std::int64_t piece_size, std::size_t count,
                  std::size_t listed, const std::string& info_text);
  // Those pieces' slice checksums, read again side by side.
  void HashListed(const os::File& source, std::int64_t piece_size, std::size_t listed);
  void JoinHeads() {
    if (heads.joinable()) heads.join();
  }
};

RecoveryPass::RecoveryPass(const os::Folder& from, const os::Folder& to, const SetInputs& inputs,
                           int recovery_pieces, std::int64_t piece_size, std::string shown)
    : impl_(std::make_unique<Impl>(from, to, inputs, recovery_pieces, piece_size,
                                   std::move(shown))) {}

RecoveryPass::~RecoveryPass() {
  impl_->cancel = true;
  impl_->JoinHeads();
}

std::size_t RecoveryPass::HeadSize() { return par2::kHeadSize; }

void RecoveryPass::SetHead(std::size_t i, const char* data, std::size_t n) {
  impl_->stream.SetHead(i, data, n);
}

void RecoveryPass::ReadHeads() {
  ForEachOnThreads(impl_->inputs.size(), HeadThreads(), [&](std::size_t i) {
    const auto& [name, length] = impl_->inputs[i];
    const os::File file = impl_->from.OpenForReading(name);
    std::string head(std::min<std::size_t>(HeadSize(), static_cast<std::size_t>(length)), '\0');
    if (file.ReadAt(head.data(), head.size(), 0) != head.size())
      throw ProblemError({ProblemCode::kSourceChanged, file.Path()});
    SetHead(i, head.data(), head.size());
  });
  // The order fixed, the small files (the copy hands over only the pieces) go with the pieces
  // rather than after them.
  for (std::size_t i = 0; i < impl_->inputs.size(); ++i) {
    const auto& [name, length] = impl_->inputs[i];
    if (PieceNumber(name) != 0 || static_cast<std::size_t>(length) > HeadSize()) continue;
    const os::File file = impl_->from.OpenForReading(name);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (file.ReadAt(bytes.data(), bytes.size(), 0) != bytes.size())
      throw ProblemError({ProblemCode::kSourceChanged, file.Path()});
    impl_->stream.Add(i, 0, bytes.data(), bytes.size());
  }
}

std::function<void(std::size_t, std::int64_t, const char*, std::size_t)> RecoveryPass::Hook() {
  return [this](std::size_t i, std::int64_t pos, const char* data, std::size_t n) {
    impl_->stream.Add(i, static_cast<std::uint64_t>(pos), data, n);
  };
}

void RecoveryPass::CheckCopied(const std::vector<Hash128>& hashes) {
  impl_->JoinHeads();
  if (impl_->heads_error) std::rethrow_exception(impl_->heads_error);
  for (std::size_t i = 0; i < impl_->listed_hashes.size(); ++i)
    if (i >= hashes.size() || hashes[i] != impl_->listed_hashes[i])
      throw ProblemError({ProblemCode::kSourceChanged, impl_->shown});
}

std::vector<std::string> RecoveryPass::Finish(
    const std::function<bool(std::int64_t, std::int64_t)>& progress) {
  impl_->JoinHeads();
  if (impl_->heads_error) std::rethrow_exception(impl_->heads_error);
  impl_->progress = progress;
  par2::Status status;
  try {
    status = impl_->stream.Finish();
  } catch (const par2::Par2Error& e) {
    // Told by its kind; an input that changed is told as the file the set was read from.
    Problem p = ProblemOf(e, impl_->to);
    if (e.Kind() == par2::Par2ErrorKind::kInputChanged) p.path = impl_->shown;
    throw ProblemError(p);
  }
  if (status == par2::Status::kStopped) throw StopRequested();
  return impl_->folder.SyncWritten();
}

void RecoveryPass::StartSplitHeads(const os::File& source, std::int64_t piece_size,
                                   std::string info_text) {
  std::size_t count = 0;
  while (count < impl_->inputs.size() && PieceNumber(impl_->inputs[count].first) != 0) ++count;
  // The record's head: the lines of the pieces that start within it, "HASH  NAME\n" each, and
  // the info file's line if that starts there too.
  std::size_t listed = 0;
  if (impl_->inputs.size() == count + 2)
    for (std::size_t at = 0; listed < count && at < HeadSize(); ++listed)
      at += 35 + impl_->inputs[listed].first.size();
  impl_->listed_hashes.assign(listed, {});
  // Read whole, those pieces can give their slices' checksums as well, side by side, where the
  // stream would hash them one by one (and only where a piece is one slice).
  const bool ahead = impl_->plan.slices_per_piece == 1 && impl_->stream.HashAheadPays();
  if (ahead) {
    std::vector<std::size_t> ids(listed);
    for (std::size_t i = 0; i < listed; ++i) ids[i] = i;
    impl_->stream.HashAheadOf(ids);
  }
  impl_->heads = std::thread(
      [this, &source, piece_size, count, listed, ahead, info_text = std::move(info_text)] {
        try {
          impl_->SplitHeads(source, piece_size, count, listed, info_text);
          if (ahead && !impl_->cancel) impl_->HashListed(source, piece_size, listed);
        } catch (...) {
          impl_->heads_error = std::current_exception();
          impl_->stream.Fail(impl_->heads_error);
        }
      });
}

void RecoveryPass::Impl::SplitHeads(const os::File& source, std::int64_t piece_size,
                                    std::size_t count, std::size_t listed,
                                    const std::string& info_text) {
  const std::size_t head_size = HeadSize();
  ForEachOnThreads(
      count, HeadThreads(),
      [&](std::size_t i) {
        const std::int64_t offset = static_cast<std::int64_t>(i) * piece_size;
        const std::int64_t length = inputs[i].second;
        std::vector<char> buf(std::min<std::size_t>(i < listed ? std::size_t{1} << 20 : head_size,
                                                    static_cast<std::size_t>(length)));
        std::int64_t done = 0;
        Hasher hasher;
        do {
          const std::size_t n =
              static_cast<std::size_t>(std::min<std::int64_t>(buf.size(), length - done));
          if (source.ReadAt(buf.data(), n, offset + done) != n)
            throw ProblemError({ProblemCode::kSourceChanged, source.Path()});
          if (done == 0) stream.SetHead(i, buf.data(), std::min(n, head_size));
          if (i >= listed) break;
          hasher.Update(buf.data(), n);
          done += static_cast<std::int64_t>(n);
        } while (done < length && !cancel);
        if (i < listed) listed_hashes[i] = hasher.Digest();
      },
      &cancel);
  if (cancel) return;
  stream.SetHead(count, info_text.data(), std::min(head_size, info_text.size()));
  if (inputs.size() != count + 2) return;
  std::vector<RecordEntry> entries;
  for (std::size_t i = 0; i < listed; ++i) entries.push_back({inputs[i].first, listed_hashes[i]});
  if (listed == count) entries.push_back({std::string(kInfoFileName), HashOf(info_text)});
  const std::string text = RecordText(entries);
  const std::size_t n =
      std::min<std::size_t>(head_size, static_cast<std::size_t>(inputs[count + 1].second));
  if (text.size() < n) throw std::logic_error("the record's head is shorter than planned");
  stream.SetHead(count + 1, text.data(), n);
  // The order fixed, the info file goes with the pieces rather than after them.
  stream.Add(count, 0, info_text.data(), info_text.size());
}

void RecoveryPass::Impl::HashListed(const os::File& source, std::int64_t piece_size,
                                    std::size_t listed) {
  // Sixteen pieces side by side on each thread, the MD5s' widest: this runs beside the copy,
  // and need only be done by the end of it.
  const unsigned threads = HeadThreads();
  const std::size_t side = 16;
  const std::size_t groups = (listed + side - 1) / side;
  constexpr std::size_t kChunk = 64 * 1024;
  ForEachOnThreads(
      groups, threads,
      [&](std::size_t group) {
        const std::size_t first = group * side, last = std::min(listed, first + side);
        std::vector<std::vector<char>> buf(last - first, std::vector<char>(kChunk));
        std::int64_t longest = 0;
        for (std::size_t i = first; i < last; ++i) longest = std::max(longest, inputs[i].second);
        for (std::int64_t at = 0; at < longest && !cancel; at += kChunk) {
          // Lanes grouped by how much they take here: only the set's last piece is shorter.
          std::map<std::size_t, std::vector<std::size_t>> by_size;
          for (std::size_t i = first; i < last; ++i) {
            if (inputs[i].second <= at) continue;
            const auto n =
                static_cast<std::size_t>(std::min<std::int64_t>(kChunk, inputs[i].second - at));
            if (source.ReadAt(buf[i - first].data(), n,
                              static_cast<std::int64_t>(i) * piece_size + at) != n)
              throw ProblemError({ProblemCode::kSourceChanged, source.Path()});
            by_size[n].push_back(i);
          }
          for (const auto& [n, lanes] : by_size) {
            std::vector<const void*> data;
            for (std::size_t i : lanes) data.push_back(buf[i - first].data());
            stream.HashAhead(lanes.data(), data.data(), lanes.size(),
                             static_cast<std::uint64_t>(at), n);
          }
        }
      },
      &cancel);
}

}  // namespace velmo
