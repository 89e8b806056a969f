/*
 * Lets the par2 library work on this program's folders by wrapping os::File in its Source and Sink
 * interfaces. StageFolder serves the writing of recovery files, which are planned, written and
 * then synced; ParFolder serves reading a set and rebuilding lost files into another folder. Every
 * file ParFolder opens leaves a Read record, shared with its sources, from which Changed and
 * HashRead answer afterwards. Library errors leave here as a Problem, and a stopped run as
 * StopRequested.
 */
#include "par2_bridge.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "copy_engine.h"
#include "piece_names.h"

namespace velmo {

// What is known of one file since it was first opened. It is shared by pointer, so the state and
// the hash outlive the source that filled them.
struct ParFolder::Read {
  std::string name;
  os::FileState state;
  Hasher hasher;
  std::int64_t hashed = 0;  // bytes hashed from the start, in order
  // Turns false at the first read that jumps past the hashed part and stays false, as the skipped
  // bytes are missing from the hash.
  bool in_order = true;
  std::atomic<int> sources{0};  // open now; the library opens a file again when it needs it
};

namespace {

class FileSource : public par2::Source {
 public:
  FileSource(os::File file, std::shared_ptr<ParFolder::Read> read)
      : file_(std::move(file)), read_(std::move(read)) {
    // OpenRead reuses a record only when this count is back at zero, so two open sources never
    // feed one hasher.
    ++read_->sources;
  }
  ~FileSource() override { --read_->sources; }
  std::uint64_t Length() override { return static_cast<std::uint64_t>(read_->state.size); }
  void ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    // The length was promised from the state taken at opening, so a short read means the file has
    // shrunk since.
    if (file_.ReadAt(buffer, n, static_cast<std::int64_t>(offset)) != n)
      throw ProblemError({ProblemCode::kSourceChanged, file_.Path()});
    ParFolder::Read& r = *read_;
    // Hashes along with the library's reading, to spare a second pass. With 4096 bytes hashed, a
    // read at 4096 extends the hash, one at 0 is a repeat and is ignored, and one at 8192 leaves a
    // gap and ends the hashing of this file.
    if (r.in_order && static_cast<std::int64_t>(offset) == r.hashed) {
      r.hasher.Update(buffer, n);
      r.hashed += static_cast<std::int64_t>(n);
    } else if (static_cast<std::int64_t>(offset) > r.hashed) {
      r.in_order = false;
    }
  }

 private:
  os::File file_;
  std::shared_ptr<ParFolder::Read> read_;
};

class FileSink : public par2::Sink {
 public:
  // The folder is kept by reference and must outlive the sink; the file is shared with the list
  // that is synced later.
  FileSink(std::shared_ptr<os::File> file, const os::Folder& folder, std::string name)
      : file_(std::move(file)), folder_(folder), name_(std::move(name)) {}
  void WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
    file_->WriteAt(data, n, static_cast<std::int64_t>(offset));
  }
  // A file made by CreateNew is open for writing only: what was written is read back through
  // a handle of its own, opened the first time (files of several slices only).
  void ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
    if (!reader_.IsOpen()) reader_ = folder_.OpenForReading(name_);
    if (reader_.ReadAt(buffer, n, static_cast<std::int64_t>(offset)) != n)
      throw FileError(file_->Path(), "файл короче, чем записано");
  }

 private:
  std::shared_ptr<os::File> file_;
  const os::Folder& folder_;
  std::string name_;
  os::File reader_;
};

using Written = std::vector<std::pair<std::string, std::shared_ptr<os::File>>>;

// Makes the files durable and closes them; their names. Writeback of all of them first, so their
// blocks are allocated together and the syncs that follow commit them at once.
std::vector<std::string> SyncAndClose(Written& written) {
  std::vector<std::string> names;
  for (auto& [name, file] : written) file->StartWriteback(0, 0);
  for (auto& [name, file] : written) {
    // Closing acts on the file object that the sinks share, so this may run only when the writing
    // is over.
    file->Sync();
    file->Close();
    names.push_back(name);
  }
  // An emptied list makes a second call return no names instead of syncing closed files.
  written.clear();
  return names;
}

// The split's own writer: reads the staged set, writes beside it.
class StageFolder : public par2::Folder {
 public:
  explicit StageFolder(const os::Folder& stage) : stage_(stage) {}
  std::unique_ptr<par2::Source> OpenRead(const std::string& name) override {
    // A name that is no regular file gives a null source, not an exception.
    if (stage_.KindOf(name) != os::Kind::kFile) return nullptr;
    os::File file = stage_.OpenForReading(name);
    // FileSource takes its length from the record, so one is needed even though the hash goes
    // unused here. Each opening gets its own.
    auto read = std::make_shared<ParFolder::Read>();
    read->state = file.State();
    return std::make_unique<FileSource>(std::move(file), std::move(read));
  }
  std::unique_ptr<par2::Sink> OpenWrite(const std::string& name) override {
    auto file = std::make_shared<os::File>(stage_.CreateNew(name));
    // The lock covers the list alone; the file is created before it is taken.
    std::lock_guard lock(m_);
    written_.emplace_back(name, file);
    return std::make_unique<FileSink>(std::move(file), stage_, name);
  }
  // Reads the list without the lock, so it must wait until WriteRecovery has returned.
  std::vector<std::string> SyncWritten() { return SyncAndClose(written_); }

 private:
  const os::Folder& stage_;
  std::mutex m_;
  Written written_;
};

std::vector<par2::InputFile> Inputs(const SetInputs& inputs) {
  std::vector<par2::InputFile> files;
  for (const auto& [name, length] : inputs)
    files.push_back({name, static_cast<std::uint64_t>(length)});
  return files;
}

// Sizing and writing both plan through here, so the same arguments lead to the same plan in both.
// No folder is involved yet, hence the empty one given to ProblemOf.
par2::Plan Plan(const SetInputs& inputs, int recovery_pieces, std::int64_t piece_size,
                const std::string& base) {
  try {
    return par2::PlanRecovery(Inputs(inputs), static_cast<std::uint32_t>(recovery_pieces),
                              static_cast<std::uint64_t>(piece_size), base,
                              "Created by Velmo " VELMO_VERSION);
  } catch (const par2::Par2Error& e) {
    throw ProblemError(ProblemOf(e, os::Folder()));
  }
}

}  // namespace

par2::Options Par2Options(const ProgressFn& progress) {
  par2::Options options;
  // Calling an empty std::function throws, so it is not wrapped; the option then keeps its
  // default.
  if (progress)
    options.progress = [progress](std::uint64_t done, std::uint64_t total) {
      return progress(static_cast<std::int64_t>(done), static_cast<std::int64_t>(total));
    };
  return options;
}

Problem ProblemOf(const par2::Par2Error& error, const os::Folder& folder) {
  // The library's own words are English: the user reads what they mean instead.
  switch (error.Kind()) {
    case par2::Par2ErrorKind::kInputChanged:
      return {ProblemCode::kSourceChanged, folder.Path()};
    case par2::Par2ErrorKind::kRecoveryUnusable:
      return {ProblemCode::kNotRepairable, folder.Path(),
              "кусков восстановления хватило бы по числу, но они не подходят друг к другу: "
              "восстановить по ним потерянное нельзя"};
    case par2::Par2ErrorKind::kUnrepresentable:
      return {ProblemCode::kFileSystem, folder.Path(),
              "такой набор не помещается в формат PAR 2.0 (в нём не больше 32768 частей)"};
    case par2::Par2ErrorKind::kInternal:
      return Fault(error.what());
    // Leaves the switch for the return at the end, which also serves a kind not listed here.
    case par2::Par2ErrorKind::kRebuiltMismatch:
      break;
  }
  return {ProblemCode::kNotRepairable, folder.Path(),
          "куски, восстановленные по файлам восстановления, не совпали с их контрольными "
          "суммами: файлы восстановления не подходят к этому набору или повреждены"};
}

// Adds up the plan without writing anything, so the space needed is known beforehand: the total,
// the largest single file and the size of the inputs.
RecoveryFiles PlanRecoveryFiles(const SetInputs& inputs, int recovery_pieces,
                                std::int64_t piece_size, const std::string& base) {
  const par2::Plan plan = Plan(inputs, recovery_pieces, piece_size, base);
  RecoveryFiles files;
  for (const par2::PlannedFile& f : plan.files) {
    files.names.push_back(f.name);
    files.bytes += static_cast<std::int64_t>(f.size);
    files.largest = std::max(files.largest, static_cast<std::int64_t>(f.size));
  }
  for (const auto& [name, length] : inputs) files.input_bytes += length;
  return files;
}

std::vector<std::string> WriteRecoveryFiles(const os::Folder& stage, const SetInputs& inputs,
                                            int recovery_pieces, std::int64_t piece_size,
                                            const ProgressFn& progress, const std::string& base) {
  const par2::Plan plan = Plan(inputs, recovery_pieces, piece_size, base);
  StageFolder folder(stage);
  par2::Status status;
  try {
    status = par2::WriteRecovery(plan, folder, Par2Options(progress));
  } catch (const par2::Par2Error& e) {
    Problem p = ProblemOf(e, stage);
    if (e.Kind() == par2::Par2ErrorKind::kInputChanged) p.path = stage.Path();
    throw ProblemError(p);
  }
  // A stop is a status of the library and not an error. It is thrown before the sync, so
  // unfinished files are not made durable.
  if (status == par2::Status::kStopped) throw StopRequested();
  return folder.SyncWritten();
}

std::vector<std::string> RecoveryFileNames(const os::Folder& folder) {
  // Names in this program's own pattern come first and other .par2 files after them, each group in
  // the order of the listing. A file called just ".par2" is left out, as the name must be longer
  // than the ending.
  std::vector<std::string> names, others;
  for (const os::Folder::Entry& e : folder.List()) {
    if (e.kind != os::Kind::kFile) continue;
    if (IsRecoveryFileName(e.name))
      names.push_back(e.name);
    else if (e.name.size() > 5 && os::SameName(e.name.substr(e.name.size() - 5), ".par2"))
      others.push_back(e.name);
  }
  names.insert(names.end(), others.begin(), others.end());
  return names;
}

ParFolder::ParFolder(const os::Folder& from, std::function<bool(std::string_view)> set_name)
    : from_(from), set_name_(std::move(set_name)) {}
ParFolder::~ParFolder() = default;

std::unique_ptr<par2::Source> ParFolder::OpenRead(const std::string& name) {
  if (from_.KindOf(name) != os::Kind::kFile) return nullptr;
  os::File file = from_.OpenForReading(name);
  const os::FileState state = file.State();
  // Opened again (the library keeps few files open at once): the same file goes on with the
  // hash where it was.
  for (const std::shared_ptr<Read>& r : read_)
    if (r->name == name && r->sources == 0 && r->state == state)
      return std::make_unique<FileSource>(std::move(file), r);
  // Also reached when the file's state differs from an earlier opening. Both records are then
  // kept, and since they disagree, at least one of them cannot match the file as it is now, which
  // Changed reports.
  auto read = std::make_shared<Read>();
  read->name = name;
  read->state = state;
  read_.push_back(read);
  return std::make_unique<FileSource>(std::move(file), std::move(read));
}

std::unique_ptr<par2::Sink> ParFolder::OpenWrite(const std::string& name) {
  // The target folder has to be set before the library asks to write; rebuilding without one is a
  // mistake of the caller.
  if (!to_) throw std::logic_error("recovery files rebuilt with nowhere to write them");
  // A name that is not the set's is rebuilt where nothing takes it into place.
  const std::string as =
      set_name_(name) ? name : "other-" + std::to_string(++others_);
  auto file = std::make_shared<os::File>(to_->CreateNew(as));
  // Only names of the set enter the list, so SyncWritten neither syncs nor returns the "other-"
  // files.
  if (as == name) written_.emplace_back(name, file);
  return std::make_unique<FileSink>(std::move(file), *to_, as);
}

std::vector<std::string> ParFolder::SyncWritten() { return SyncAndClose(written_); }

// Returns the first file that is gone or whose state differs from when it was read, and nothing
// when all still match. Names in replaced are passed over, as those files are expected to differ.
std::optional<std::string> ParFolder::Changed(const std::vector<std::string>& replaced) const {
  for (const std::shared_ptr<Read>& r : read_) {
    if (std::find(replaced.begin(), replaced.end(), r->name) != replaced.end()) continue;
    const std::optional<os::FileState> now = from_.StateOf(r->name);
    if (!now || !(*now == r->state)) return from_.Shown(r->name);
  }
  return std::nullopt;
}

// Gives a hash only when one record covers the file from start to end without a gap; an empty file
// qualifies with 0 of 0 bytes. No value means the hash is unknown, not that the file is bad.
std::optional<Hash128> ParFolder::HashRead(const std::string& name) const {
  for (const std::shared_ptr<Read>& r : read_)
    if (r->name == name && r->in_order && r->hashed == r->state.size) return r->hasher.Digest();
  return std::nullopt;
}

}  // namespace velmo
