// The PAR 2.0 library's view of our files: its Folder, Source and Sink on the platform layer,
// and what the writer and the repairer share in calling it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "copy_engine.h"
#include "par2.h"
#include "platform.h"

namespace velmo {

class FileSource : public par2::Source {
 public:
  explicit FileSource(os::File file) : file_(std::move(file)), length_(file_.State().size) {}
  std::uint64_t Length() override { return static_cast<std::uint64_t>(length_); }
  void ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    if (file_.ReadAt(buffer, n, static_cast<std::int64_t>(offset)) != n)
      throw SourceShrank(file_.Path());
  }

 private:
  os::File file_;
  std::int64_t length_;
};

class FileSink : public par2::Sink {
 public:
  explicit FileSink(std::shared_ptr<os::File> file) : file_(std::move(file)) {}
  // Each write starts on its way to the device at once: the sync at the end then waits for
  // little.
  void WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    file_->WriteAt(data, n, static_cast<std::int64_t>(offset));
    file_->StartWriteback(static_cast<std::int64_t>(offset), static_cast<std::int64_t>(n));
  }
  void ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    if (file_->ReadAt(buffer, n, static_cast<std::int64_t>(offset)) != n)
      throw FileError(file_->Path(), "файл короче, чем записано");
  }

 private:
  std::shared_ptr<os::File> file_;
};

// Reads the set's files in one folder and writes what the library makes into another (a
// staging folder), keeping what it wrote so it can be made durable.
class ParFolder : public par2::Folder {
 public:
  ParFolder(const os::Folder& from, const os::Folder& to) : from_(from), to_(&to) {}
  // Reads only until WriteInto names where to write.
  explicit ParFolder(const os::Folder& from) : from_(from) {}
  void WriteInto(const os::Folder& to) { to_ = &to; }
  std::unique_ptr<par2::Source> OpenRead(const std::string& name) override {
    if (from_.KindOf(name) != os::Kind::kFile) return nullptr;
    return std::make_unique<FileSource>(from_.OpenForReading(name));
  }
  std::unique_ptr<par2::Sink> OpenWrite(const std::string& name) override {
    if (!to_) throw std::logic_error("recovery files written with nowhere to write them");
    auto file = std::make_shared<os::File>(to_->CreateNew(name));
    std::lock_guard lock(m_);
    written_.emplace_back(name, file);
    return std::make_unique<FileSink>(std::move(file));
  }
  // Makes every written file durable and closes it; returns their names.
  std::vector<std::string> SyncWritten() {
    std::vector<std::string> names;
    // Writeback of all of them first, so their blocks are allocated together and the syncs that
    // follow commit them at once.
    for (auto& [name, file] : written_) file->StartWriteback(0, 0);
    for (auto& [name, file] : written_) {
      file->Sync();
      file->Close();
      names.push_back(name);
    }
    written_.clear();
    return names;
  }

 private:
  const os::Folder& from_;
  const os::Folder* to_ = nullptr;
  std::mutex m_;
  std::vector<std::pair<std::string, std::shared_ptr<os::File>>> written_;
};

// The set's files (name, length) as the library takes them.
std::vector<par2::InputFile> ParInputs(
    const std::vector<std::pair<std::string, std::int64_t>>& inputs);

// The library's options with our progress callback.
par2::Options ParOptions(std::function<bool(std::int64_t, std::int64_t)> progress);

// The recovery files of a set, named and described as ours: "fileinfo.par2" and its volumes.
// Throws ProblemError (kUnexpected) for a set the format cannot hold.
par2::Plan RecoveryPlan(const std::vector<std::pair<std::string, std::int64_t>>& inputs,
                        int recovery_pieces, std::int64_t piece_size);

void ThrowIfStopped(par2::Status status);

}  // namespace velmo
