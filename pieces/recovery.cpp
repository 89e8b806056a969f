#include "recovery.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include "copy_engine.h"
#include "hash.h"
#include "par2.h"
#include "piece_set.h"
#include "run_guard.h"
#include "stage.h"

namespace velmo {

namespace {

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
    return std::make_unique<FileSink>(std::move(file), *to_, name);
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

std::vector<par2::InputFile> Inputs(
    const std::vector<std::pair<std::string, std::int64_t>>& inputs) {
  std::vector<par2::InputFile> files;
  for (const auto& [name, length] : inputs)
    files.push_back({name, static_cast<std::uint64_t>(length)});
  return files;
}

par2::Options OptionsWith(std::function<bool(std::int64_t, std::int64_t)> progress) {
  par2::Options options;
  if (progress)
    options.progress = [progress = std::move(progress)](std::uint64_t done, std::uint64_t total) {
      return progress(static_cast<std::int64_t>(done), static_cast<std::int64_t>(total));
    };
  return options;
}

par2::Plan Plan(const std::vector<std::pair<std::string, std::int64_t>>& inputs,
                int recovery_pieces, std::int64_t piece_size) {
  try {
    return par2::PlanRecovery(Inputs(inputs), static_cast<std::uint32_t>(recovery_pieces),
                              static_cast<std::uint64_t>(piece_size), "fileinfo",
                              "Created by Velmo " VELMO_VERSION);
  } catch (const par2::Par2Error& e) {
    throw ProblemError({ProblemCode::kUnexpected, {}, e.what()});
  }
}

// The set's record, when it belongs to the set's info file: the hashes rebuilt files must have.
std::map<std::string, Hash128> RecordedHashes(const os::Folder& folder) {
  std::map<std::string, Hash128> hashes;
  try {
    const std::optional<std::vector<RecordEntry>> record = ReadRecord(folder);
    const std::optional<InfoFile> info = ReadInfoFile(folder);
    if (!record || !info) return hashes;
    for (const RecordEntry& e : *record) hashes[e.name] = e.hash;
    const auto it = hashes.find(std::string(kInfoFileName));
    if (it != hashes.end() && it->second != HashOf(info->bytes)) hashes.clear();
  } catch (const ProblemError&) {
    hashes.clear();
  }
  return hashes;
}

Hash128 HashOfFile(const os::Folder& folder, const std::string& name) {
  const os::File file = folder.OpenForReading(name);
  Hasher hasher;
  std::vector<char> buffer(std::size_t{1} << 20);
  for (std::int64_t at = 0;;) {
    const std::size_t n = file.ReadAt(buffer.data(), buffer.size(), at);
    if (n == 0) break;
    hasher.Update(buffer.data(), n);
    at += static_cast<std::int64_t>(n);
  }
  return hasher.Digest();
}

void ThrowIfStopped(par2::Status status) {
  if (status == par2::Status::kStopped) throw StopRequested();
}

}  // namespace

RecoveryFiles PlanRecoveryFiles(const std::vector<std::pair<std::string, std::int64_t>>& inputs,
                                int recovery_pieces, std::int64_t piece_size) {
  const par2::Plan plan = Plan(inputs, recovery_pieces, piece_size);
  RecoveryFiles files;
  for (const par2::PlannedFile& f : plan.files) {
    files.names.push_back(f.name);
    files.bytes += static_cast<std::int64_t>(f.size);
  }
  for (const auto& [name, length] : inputs) files.input_bytes += length;
  return files;
}

void WriteRecoveryFiles(const os::Folder& stage,
                        const std::vector<std::pair<std::string, std::int64_t>>& inputs,
                        int recovery_pieces, std::int64_t piece_size,
                        const std::function<bool(std::int64_t, std::int64_t)>& progress) {
  const par2::Plan plan = Plan(inputs, recovery_pieces, piece_size);
  ParFolder folder(stage, stage);
  try {
    ThrowIfStopped(par2::WriteRecovery(plan, folder, OptionsWith(progress)));
  } catch (const par2::Par2Error& e) {
    throw ProblemError({ProblemCode::kSourceChanged, stage.Path(), e.what()});
  }
  folder.SyncWritten();
}

std::vector<std::string> RecoveryFileNames(const os::Folder& folder) {
  std::vector<std::string> names, others;
  for (const os::Folder::Entry& e : folder.List()) {
    if (e.kind != os::Kind::kFile) continue;
    if (IsRecoveryFileName(e.name))
      names.push_back(e.name);
    // par2 files of other names (made by par2 or MultiPar for this set) count as well.
    else if (e.name.size() > 5 && os::SameName(e.name.substr(e.name.size() - 5), ".par2"))
      others.push_back(e.name);
  }
  names.insert(names.end(), others.begin(), others.end());
  return names;
}

RecoveryScan ScanWithRecovery(const os::Folder& folder, const ProgressFn& progress) {
  RecoveryScan scan;
  const std::vector<std::string> names = RecoveryFileNames(folder);
  if (names.empty()) return scan;
  ParFolder par(folder, folder);
  par2::Repairer repairer(par, OptionsWith(progress));
  ThrowIfStopped(repairer.Scan(names));
  const par2::ScanReport& report = repairer.Report();
  scan.usable = report.set_found;
  for (const par2::FileCheck& f : report.files)
    if (f.status != par2::FileStatus::kIntact) scan.broken.push_back(f.name);
  scan.repairable = report.Repairable();
  scan.missing_slices = static_cast<int>(report.missing_slices);
  scan.recovery_slices = static_cast<int>(report.recovery_slices);
  return scan;
}

std::vector<std::string> RebuildFromRecovery(const os::Folder& folder, const ProgressFn& progress) {
  const std::vector<std::string> names = RecoveryFileNames(folder);
  if (names.empty()) throw ProblemError({ProblemCode::kNoRecovery, folder.Path()});
  // Made only once there is something to rebuild; declared first so that it goes last, when the
  // repairer has closed the files it read (Windows removes no folder with a file open in it).
  std::optional<SplitStage> stage;
  ParFolder par(folder);
  // Half the progress for the scan, half for the rebuild.
  bool rebuilding = false;
  par2::Repairer repairer(par, OptionsWith([&](std::int64_t done, std::int64_t total) {
                            const std::int64_t half = total > 0 ? done * 50 / total : 0;
                            return !progress || progress((rebuilding ? 50 : 0) + half, 100);
                          }));
  ThrowIfStopped(repairer.Scan(names));
  const par2::ScanReport& report = repairer.Report();
  if (report.AllIntact()) return {};
  if (!report.Repairable()) {
    Problem p{ProblemCode::kNotRepairable, folder.Path(), report.Summary()};
    for (const par2::FileCheck& f : report.files)
      if (f.status != par2::FileStatus::kIntact) ++p.need;
    // In pieces' worth: each recovery piece holds as many slices as a piece.
    const std::uint32_t per_piece =
        std::max<std::uint32_t>(1, report.files.empty() ? 1 : report.files.front().slices);
    p.have = report.recovery_slices / per_piece;
    throw ProblemError(p);
  }
  // Only now is there something to write: a whole set, or one beyond repair, leaves no trace.
  stage.emplace(SplitStage::Create(folder, true));
  par.WriteInto(stage->Files());
  rebuilding = true;
  try {
    ThrowIfStopped(repairer.Repair());
  } catch (const par2::Par2Error& e) {
    throw ProblemError({ProblemCode::kNotRepairable, folder.Path(), e.what()});
  }
  std::vector<std::string> rebuilt = par.SyncWritten();
  // Checked against the record as well, where it is the set's: a rebuilt piece must be the
  // piece the split wrote.
  const std::map<std::string, Hash128> recorded = RecordedHashes(folder);
  for (const std::string& name : rebuilt) {
    const auto it = recorded.find(name);
    if (it != recorded.end() && HashOfFile(stage->Files(), name) != it->second)
      throw ProblemError({ProblemCode::kDamagedPiece, folder.Shown(name)});
  }
  // In name order, as they are reported; the info file last, as in every commit.
  std::sort(rebuilt.begin(), rebuilt.end());
  std::stable_partition(rebuilt.begin(), rebuilt.end(),
                        [](const std::string& n) { return n != kInfoFileName; });
  stage->Commit(rebuilt, {});
  return rebuilt;
}

struct RepairJob::Impl {
  os::Folder folder;
  os::FolderLock lock;
  bool ran = false;
};

RepairJob::RepairJob(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
RepairJob::RepairJob(RepairJob&&) noexcept = default;
RepairJob& RepairJob::operator=(RepairJob&&) noexcept = default;
RepairJob::~RepairJob() = default;

const std::vector<Question>& RepairJob::Questions() const {
  static const std::vector<Question> none;
  return none;
}

Planned<RepairJob> PlanRepair(const RepairRequest& request) {
  auto job = std::make_unique<RepairJob::Impl>();
  Outcome refused = RunGuarded(Action::kRepair, [&] {
    if (!os::IsAbsolute(request.pieces_folder))
      throw ProblemError({ProblemCode::kNotAbsolute, request.pieces_folder});
    const std::string path = WithSep(request.pieces_folder);
    std::optional<os::Folder> folder = OpenPiecesFolder(path);
    if (!folder) throw ProblemError({ProblemCode::kNoPieces, path});
    job->folder = std::move(*folder);
    job->lock = job->folder.TryLock(true);
    if (!job->lock.Held()) throw ProblemError({ProblemCode::kFolderBusy, path});
    RecoverFolder(job->folder);
    if (RecoveryFileNames(job->folder).empty())
      throw ProblemError({ProblemCode::kNoRecovery, path});
    return Outcome{Action::kRepair, OutcomeKind::kDone};
  });
  if (!refused.Done()) return *refused.MainProblem();
  return RepairJob(std::move(job));
}

Outcome RepairJob::Run(const ProgressFn& progress) {
  os::IgnoreFileSizeSignal();
  return RunGuarded(Action::kRepair, [&] {
    if (impl_->ran) throw std::logic_error("a repair job runs once");
    impl_->ran = true;
    Outcome done{Action::kRepair, OutcomeKind::kDone};
    done.path = impl_->folder.Path();
    done.notes.push_back({Note::Kind::kRepaired, RebuildFromRecovery(impl_->folder, progress)});
    done.pieces = static_cast<int>(ListDivFiles(impl_->folder).size());
    return done;
  });
}

}  // namespace velmo
