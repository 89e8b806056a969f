#include "split.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "check_files.h"
#include "code_page.h"
#include "digests.h"
#include "par2_bridge.h"
#include "path_parts.h"
#include "piece_set.h"
#include "recovery_amount.h"
#include "recovery_pass.h"
#include "round_up.h"
#include "working_folder.h"

namespace velmo {

namespace {

Problem Refusal(ProblemCode code, std::string path = {}) { return {code, std::move(path)}; }

// Syncs the named files of `folder`, several at once: a journaling file system then
// commits their metadata together (ext4 in its first commit, XFS in fewer log forces than one
// per file). The first failure is thrown once all have ended.
void SyncFiles(const os::Folder& folder, const std::vector<std::string>& names) {
  std::atomic<std::size_t> next{0};
  std::mutex m;
  std::exception_ptr error;
  auto work = [&] {
    for (std::size_t i; (i = next++) < names.size();) {
      try {
        folder.SyncFile(names[i]);
      } catch (...) {
        std::lock_guard lock(m);
        if (!error) error = std::current_exception();
        next = names.size();
      }
    }
  };
  std::vector<std::thread> threads;
  const std::size_t count = std::min<std::size_t>(8, names.size());
  for (std::size_t t = 1; t < count; ++t) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace

std::string DefaultFolderName(const std::string& source) {
  try {
    const std::string name = NameInPath(WithoutLastFour(source));
    return name + kFolderSuffix;
  } catch (const std::invalid_argument&) {
    return {};
  }
}

std::optional<Problem> PiecesFolderFor(const std::string& source, const std::string& name,
                                       bool beside, std::string& folder) {
  if (beside) {
    folder = FolderOfPath(source) + kSep;
    return std::nullopt;
  }
  if (name.empty()) return Refusal(ProblemCode::kNoFolderName);
  folder = FolderOfPath(source) + kSep + name + kSep;
  return std::nullopt;
}

// How a split's files are named: Velmo's own set, or numbered pieces any tool joins.
struct Naming {
  bool numbered = false;
  std::string base;  // numbered: the source's whole name

  std::string Piece(int k) const {
    if (!numbered) return PieceName(k);
    std::string digits = std::to_string(k);
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    return base + "." + digits;
  }
  int Number(std::string_view name) const {
    if (!numbered) return PieceNumber(name);
    if (!name.starts_with(base + ".")) return 0;
    const std::string_view digits = name.substr(base.size() + 1);
    if (digits.size() < 3 || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
      return 0;
    const int k = std::stoi(std::string(digits));
    return Piece(k) == name ? k : 0;
  }
  std::string Record() const { return numbered ? base + ".xxh128" : std::string(kRecordFileName); }
  // The file the commit moves in last: while it is not there, no set is.
  std::string Last() const { return numbered ? base + ".crc" : std::string(kInfoFileName); }
  std::string RecoveryBase() const { return numbered ? base : "fileinfo"; }
  bool IsRecovery(std::string_view name) const {
    if (!numbered) return IsRecoveryFileName(name);
    return name == base + ".par2" || (name.starts_with(base + ".vol") && name.ends_with(".par2"));
  }
};

struct SplitJob::Body : JobBody {
  Body() : JobBody(Action::kSplit) {}
  SplitRequest request;
  os::File source;
  os::FileState source_state;
  std::string source_name;
  int count = 0;
  std::string folder_text;           // ends in the separator
  std::vector<std::string> missing;  // levels to create, outermost first
  LockedFolder locked;               // open once the folder exists
  std::vector<std::string> earlier;  // what of the earlier set the new one leaves over
  CopyOptions copy;
  RecoveryFiles recovery;  // none without recovery pieces
  Naming naming;

  const os::Folder& Folder() const { return locked.folder; }
  // The last file's text: the info file's line, or the commander's record of the whole file.
  std::string LastText(std::uint32_t crc) const {
    return naming.numbered ? CrcFileText(source_name, source_state.size, crc)
                           : InfoFileText(source_name);
  }
  // The set's files in their commit order: the pieces, the record, the recovery files, the info
  // file last.
  std::vector<std::string> NewNames(bool with_recovery = true) const {
    std::vector<std::string> names;
    for (int k = 1; k <= count; ++k) names.push_back(naming.Piece(k));
    if (copy.hashing) names.push_back(naming.Record());
    if (with_recovery) names.insert(names.end(), recovery.names.begin(), recovery.names.end());
    names.push_back(naming.Last());
    return names;
  }
  // What the recovery files cover, with lengths: every piece, the info file and the record.
  // With pieces of `size` (the request's when 0).
  SetInputs RecoveryInputs(std::int64_t size = 0) const {
    SetInputs inputs;
    if (size == 0) size = request.piece_size;
    const std::int64_t length = source_state.size;
    const std::int64_t pieces = length / size + (length % size > 0 ? 1 : 0);
    for (std::int64_t k = 1; k <= pieces; ++k)
      inputs.emplace_back(naming.Piece(k), std::min(size, length - (k - 1) * size));
    // Its length does not depend on the CRC-32, known only once the copy is done.
    inputs.emplace_back(naming.Last(), static_cast<std::int64_t>(LastText(0).size()));
    if (copy.hashing) {
      // One line per piece and for the last file: 32 digits, two blanks, the name, a newline.
      std::int64_t record = 0;
      for (const auto& [name, length_of] : inputs)
        record += 35 + static_cast<std::int64_t>(name.size());
      inputs.emplace_back(naming.Record(), record);
    }
    return inputs;
  }
  // The largest file the split writes with pieces of `size`: a piece, or a recovery file.
  std::int64_t LargestFileFor(std::int64_t size) const {
    if (request.recovery_pieces == 0) return size;
    return std::max(size,
                    PlanRecoveryFiles(RecoveryInputs(size), request.recovery_pieces, size).largest);
  }
  // The largest piece size whose files all fit under `limit`.
  std::int64_t LargestFitting(std::int64_t limit) const;
  void Plan();
  void PlanInFolder();
  std::vector<std::string> EarlierLeftovers() const;
  std::int64_t BytesNeeded(std::int64_t block) const;
  Outcome Work(Progress& progress) override;
  // The pieces copied into the stage, each one's hash in `record`; returns the whole file's
  // CRC-32 where a numbered set's .crc wants it.
  std::uint32_t CopyPieces(const os::Folder& stage, Progress& progress,
                           std::vector<RecordEntry>& record, RecoveryPass* pass);
  std::vector<StagedFile> WriteSet(const os::Folder& stage, Progress& progress);
};

SplitJob::SplitJob(std::unique_ptr<Body> body) : Job(std::move(body)) {}
int SplitJob::PieceCount() const { return static_cast<const Body&>(*body_).count; }
const std::string& SplitJob::PiecesFolder() const {
  return static_cast<const Body&>(*body_).folder_text;
}

std::vector<std::string> SplitJob::Body::EarlierLeftovers() const {
  // Only what is known to be the earlier set's: the pieces its record lists, or with an info
  // file and no record the run of piece names above the new count up to the first gap; its
  // recovery files. Never the source, whatever name reaches it.
  std::vector<std::string> names;
  const os::Folder& folder = Folder();
  if (folder.KindOf(naming.Last()) == os::Kind::kNone) return names;
  std::optional<std::vector<RecordEntry>> record;
  try {
    record = ReadRecord(folder, naming.Record());
  } catch (const ProblemError&) {
    // A damaged record says nothing reliable; the last file's rule below still holds.
  }
  if (record) {
    for (const RecordEntry& e : *record)
      if (naming.Number(e.name) > count) names.push_back(e.name);
  } else {
    for (int k = count + 1; k <= kMaxNumberedPieces; ++k) {
      if (folder.KindOf(naming.Piece(k)) != os::Kind::kFile) break;
      names.push_back(naming.Piece(k));
    }
  }
  for (const os::Folder::Entry& e : folder.List())
    if (e.kind == os::Kind::kFile && naming.IsRecovery(e.name)) names.push_back(e.name);
  std::erase_if(names, [&](const std::string& name) {
    const std::optional<os::FileState> state = folder.StateOf(name);
    return folder.KindOf(name) != os::Kind::kFile || (state && state->id == source_state.id);
  });
  return names;
}

std::int64_t SplitJob::Body::BytesNeeded(std::int64_t block) const {
  const std::int64_t size = request.piece_size, length = source_state.size;
  std::int64_t need = (length / size) * RoundUp(size, block) + RoundUp(length % size, block);
  // The info file, the record, the journal, the staging folder and its earlier/.
  need += 2 * RoundUp(static_cast<std::int64_t>(source_name.size()) + 2, block);
  need += RoundUp(static_cast<std::int64_t>(count + 1) * 64, block) + 4 * block;
  need += recovery.bytes + static_cast<std::int64_t>(recovery.names.size()) * block;
  return need;
}

void SplitJob::Body::PlanInFolder() {
  const os::Folder& folder = Folder();
  const std::vector<std::string> names = NewNames();
  for (const std::string& name : names) {
    const std::optional<os::FileState> state = folder.StateOf(name);
    if (state && state->id == source_state.id)
      throw ProblemError(Refusal(ProblemCode::kOverSource, request.source));
  }
  CheckReplaceable(folder, names);

  // The folder holds another file's set: replacing it may lose the only copy of that file.
  // (Numbered pieces carry the file's name: another file's never share it.)
  std::optional<InfoFile> info;
  try {
    if (!naming.numbered) info = ReadInfoFile(folder);
  } catch (const ProblemError&) {
    // No info file of a set: nothing to ask about.
  }
  if (info) {
    const std::string other = NameFromInfoFile(info->line);
    if (!other.empty() && other != source_name) {
      Question q;
      q.kind = Question::Kind::kReplaceOtherSet;
      q.path = folder_text;
      q.other_name = other;
      questions.push_back(std::move(q));
    }
  }
  earlier = EarlierLeftovers();
}

Planned<SplitJob> PlanSplit(const SplitRequest& request) {
  auto body = std::make_unique<SplitJob::Body>();
  body->request = request;
  body->copy = request.copy;
  return PlanJob<SplitJob>(std::move(body), [](SplitJob::Body& job) { job.Plan(); });
}

std::int64_t SplitJob::Body::LargestFitting(std::int64_t limit) const {
  // A recovery file holds a piece's worth and the set's description, which hardly changes
  // with the piece size: a few steps down reach it.
  std::int64_t fits = std::min(request.piece_size, limit);
  for (int tries = 0; tries < 8 && fits > 0; ++tries) {
    const std::int64_t over = LargestFileFor(fits) - limit;
    if (over <= 0) break;
    fits -= over;
  }
  return std::max<std::int64_t>(fits, 0);
}

void SplitJob::Body::Plan() {
  RequireAbsolute(request.source);
  RequireAbsolute(request.pieces_folder);
  source = os::OpenForReading(request.source);
  source_state = source.State();
  const std::int64_t length = source_state.size;
  const std::int64_t size = request.piece_size;
  if (size < 1) throw ProblemError(Refusal(ProblemCode::kSizeNotPositive));
  folder_text = WithSep(request.pieces_folder);
  if (length == 0) throw ProblemError(Refusal(ProblemCode::kEmptySource));
  // A size of the whole length would give a single piece, which no join takes.
  if (size >= length) throw ProblemError(Refusal(ProblemCode::kSizeNotBelowLength));
  const std::int64_t pieces = length / size + (length % size > 0 ? 1 : 0);
  const std::int64_t most = request.numbered ? kMaxNumberedPieces : kMaxPieces;
  if (pieces > most) {
    Problem p = Refusal(ProblemCode::kTooManyPieces);
    p.need = length / most + (length % most > 0 ? 1 : 0);
    throw ProblemError(p);
  }
  count = static_cast<int>(pieces);
  source_name = NameInPath(request.source);
  naming = {request.numbered, source_name};
  // The commander's record holds the CRC-32 the copy computes while hashing.
  if (naming.numbered) copy.hashing = true;
  if (source_name.find_first_of("\r\n") != std::string::npos)
    throw ProblemError(Refusal(ProblemCode::kNameNotOneLine, request.source));
  request.recovery_pieces =
      RecoveryPiecesFor({request.recovery_pieces, request.recovery_percent}, pieces);
  if (request.recovery_pieces > 0)
    recovery =
        PlanRecoveryFiles(RecoveryInputs(), request.recovery_pieces, size, naming.RecoveryBase());

  std::string existing;
  missing = MissingLevels(folder_text, existing);
  os::Folder space_folder = os::Folder::Open(WithSep(existing));
  if (missing.empty()) {
    locked = Lock(std::move(space_folder), Access::kExclusive, notes);
    PlanInFolder();
  }
  const os::Folder& on = Folder().IsOpen() ? Folder() : space_folder;
  const std::int64_t block = on.BlockBytes();
  const bool clones = ShareExtents(on, size, copy);
  // FAT holds no file of 4 GiB or more: the split would write until the system refused.
  if (const std::int64_t limit = on.LargestFile(); limit > 0) {
    if (const std::int64_t largest = LargestFileFor(size); largest > limit) {
      Problem p{ProblemCode::kTooLargeForFileSystem, folder_text};
      p.need = largest;
      p.have = LargestFitting(limit);
      throw ProblemError(p);
    }
  }
  // What the new set replaces is freed only after its commit, so it does not count.
  const std::int64_t need =
      clones ? BytesNeeded(block) - (length / block) * block : BytesNeeded(block);
  CheckSpace(on, need, folder_text);
  // Velmo's own sets have their recovery files made from what the copy reads (numbered ones read
  // the set once more, as the commander's record they cover is known only at the end).
  if (!recovery.names.empty() && !naming.numbered)
    recovery.input_bytes = OnePassReads(RecoveryInputs(), request.recovery_pieces, size);
  total = length + recovery.input_bytes;
}

std::uint32_t SplitJob::Body::CopyPieces(const os::Folder& stage, Progress& progress,
                                         std::vector<RecordEntry>& record, RecoveryPass* pass) {
  const std::int64_t length = source_state.size;
  const std::int64_t size = request.piece_size;
  const std::vector<std::string> names = NewNames();
  record.assign(static_cast<std::size_t>(count), {});
  // The commander's record wants the whole file's CRC-32: each piece's, combined at the end.
  std::vector<std::unique_ptr<Digest>> crcs;
  if (naming.numbered)
    for (int k = 0; k < count; ++k) crcs.push_back(MakeDigest(DigestKind::kCrc32));
  const auto hand_over = pass && copy.method == CopyMethod::kRing ? pass->Hook() : nullptr;
  CopyRanges({static_cast<std::size_t>(count),
              [&](std::size_t i) {
                const std::int64_t offset = static_cast<std::int64_t>(i) * size;
                return RangeSource{&source, offset, std::min(size, length - offset)};
              },
              [&](std::size_t i) {
                // Synced with the set's other files once all are written (below).
                return RangeTarget{std::make_shared<os::File>(stage.CreateNew(names[i])), 0, false};
              },
              [&](std::size_t i, const Hash128& hash) {
                record[i] = {names[i], hash};
              },
              [&](std::size_t i, std::int64_t pos, const char* data, std::size_t n) {
                if (!crcs.empty()) crcs[i]->Update(data, n);
                if (hand_over) hand_over(i, pos, data, n);
              }},
             copy, [&](std::int64_t written, std::int64_t durable) {
               // Half for the writes, half for their reaching the device.
               return progress.At((written + durable) / 2);
             });
  std::uint32_t crc = 0;
  for (std::size_t k = 0; k < crcs.size(); ++k) {
    const auto piece = static_cast<std::uint32_t>(std::stoul(crcs[k]->Hex(), nullptr, 16));
    const std::int64_t at = static_cast<std::int64_t>(k) * size;
    crc = k == 0
              ? piece
              : Crc32Combine(crc, piece, static_cast<std::uint64_t>(std::min(size, length - at)));
  }
  return crc;
}

std::vector<StagedFile> SplitJob::Body::WriteSet(const os::Folder& stage, Progress& progress) {
  const std::int64_t length = source_state.size;
  const std::int64_t size = request.piece_size;
  // Velmo's own sets: the recovery files made from the bytes the copy reads (where it reads
  // them itself), their order fixed meanwhile from the files' heads.
  std::optional<RecoveryPass> pass;
  if (!recovery.names.empty() && !naming.numbered) {
    pass.emplace(stage, stage, RecoveryInputs(), request.recovery_pieces, size, request.source);
    pass->StartSplitHeads(source, size, LastText(0));
  }
  std::vector<RecordEntry> record;
  const std::string info = LastText(CopyPieces(stage, progress, record, pass ? &*pass : nullptr));
  std::vector<StagedFile> staged;
  const std::vector<std::string> names = NewNames();
  for (int k = 0; k < count; ++k) {
    const std::int64_t offset = static_cast<std::int64_t>(k) * size;
    staged.push_back(
        {names[static_cast<std::size_t>(k)], std::min(size, length - offset),
         copy.hashing ? std::optional(record[static_cast<std::size_t>(k)].hash) : std::nullopt});
  }
  if (pass) {
    std::vector<Hash128> hashes;
    for (const RecordEntry& e : record) hashes.push_back(e.hash);
    pass->CheckCopied(hashes);
  }
  if (copy.hashing) {
    // The record lists the last file too: a record left from another set shows as such.
    record.push_back({naming.Last(), HashOf(info)});
    const std::string text = RecordText(record);
    stage.WriteNew(naming.Record(), text, false);
    staged.push_back({naming.Record(), static_cast<std::int64_t>(text.size()), HashOf(text)});
  }
  stage.WriteNew(naming.Last(), info, false);
  // Every file synced together once all are written, where a sync per piece as it ends would
  // wait for a commit per piece. Their data is on the device already, waited for as it was
  // written. The recovery files are made durable as they are written, below.
  if (copy.durable) SyncFiles(stage, NewNames(false));
  const auto recovery_progress = [&](std::int64_t done, std::int64_t all) {
    const double part = all > 0 ? static_cast<double>(done) / static_cast<double>(all) : 0;
    return progress.At(length +
                       static_cast<std::int64_t>(part * static_cast<double>(recovery.input_bytes)));
  };
  if (pass)
    pass->Finish(recovery_progress);
  else if (!recovery.names.empty())
    WriteRecoveryFiles(stage, RecoveryInputs(), request.recovery_pieces, size, recovery_progress,
                       naming.RecoveryBase());
  // Read back once, from the page cache: the journal records what it moves in.
  for (StagedFile& file : StagedRecoveryFiles(stage, recovery.names))
    staged.push_back(std::move(file));
  progress.Check(length + recovery.input_bytes - 1);
  staged.push_back({naming.Last(), static_cast<std::int64_t>(info.size()), HashOf(info)});
  return staged;
}

Outcome SplitJob::Body::Work(Progress& progress) {
  MadeFolders made;
  made.Make(missing);
  if (!Folder().IsOpen()) {
    locked = Lock(os::Folder::Open(folder_text), Access::kExclusive, notes);
  }
  {
    WorkingFolder stage = WorkingFolder::Create(Folder(), WorkKind::kSplit);
    const std::vector<StagedFile> staged = WriteSet(stage.Files(), progress);
    // A source written to meanwhile gives a set of neither version.
    if (!(source.State() == source_state))
      throw ProblemError(Refusal(ProblemCode::kSourceChanged, request.source));
    source.Close();
    stage.Commit(staged, earlier);
  }
  made.Keep();
  Outcome done{Action::kSplit, OutcomeKind::kDone};
  done.pieces = count;
  done.path = request.source;
  done.bytes = source_state.size;
  return done;
}

}  // namespace velmo
