/*
 * Reads a set as the folder holds it and checks its bytes against its record and check files.
 * ChooseSet settles which set is meant; ReadSet lists the pieces, judges their shape and gathers
 * the record and digests into a SetOnDisk. CheckPieces then reads the pieces through the copy
 * engine, while PieceChecks takes in the blocks, judges each piece and, last, the joined file.
 * Velmo's sets and other tools' sets take separate paths through ReadSet but end in the same
 * structure. Problems are thrown, except where `doubt`, a return value or a callback carries them.
 */
#include "set_on_disk.h"

#include <algorithm>

#include <mutex>

#include "check_files.h"
#include "code_page.h"
#include "copy_engine.h"
#include "path_parts.h"

namespace velmo {

namespace {

[[noreturn]] void Refuse(ProblemCode code, std::string path = {}, std::string reason = {}) {
  throw ProblemError({code, std::move(path), std::move(reason)});
}

}  // namespace

namespace {

// A set of another tool's: its name, its pieces in order with no gap, one size but a smaller last,
// and what its check files say of each piece and of the whole file.
// The chosen set as the folder holds it now: a repair may have brought pieces back.
FoundSet Refound(const os::Folder& folder, const FoundSet& chosen) {
  for (FoundSet& set : FindSets(folder))
    if (set.kind == chosen.kind && set.prefix == chosen.prefix && set.digits == chosen.digits &&
        set.growing == chosen.growing && set.width == chosen.width)
      return set;
  // The scheme is kept but the old list of pieces is dropped, so that ForeignPieces refuses with
  // kNoPieces instead of working from files no longer found.
  FoundSet gone = chosen;
  gone.pieces.clear();
  return gone;
}

// The joined file's name: the user's, the commander's record of it, or the numbered pieces'
// own; GNU split's record none.
std::string ForeignName(const os::Folder& folder, const SetChoice& choice, const FoundSet& found,
                        const std::optional<CrcFile>& crc) {
  // The first source that has a name wins. A numbered set's prefix ends in a dot, which is cut:
  // "film.mkv." gives "film.mkv".
  std::string name = choice.name;
  if (name.empty() && crc) name = crc->name;
  if (name.empty() && found.kind != SetKind::kGnuSplit)
    name = found.prefix.substr(0, found.prefix.size() - 1);
  if (name.empty() && choice.need_name) Refuse(ProblemCode::kNoName, folder.Shown(found.Label()));
  if (choice.need_name && !name.empty() && !os::IsValidFileName(name)) {
    Problem p{ProblemCode::kBadName, folder.Shown(name), os::InvalidNameReason(name)};
    p.names = {name};
    throw ProblemError(p);
  }
  return name;
}

// The pieces in order with no gap from the first, every one but the last of one size and the
// last no larger.
void ForeignPieces(const os::Folder& folder, const FoundSet& found, SetOnDisk& set) {
  const std::int64_t last = found.pieces.empty() ? 0 : found.pieces.back().first;
  std::size_t at = 0;
  // Walks the numbers rather than the files, so a gap shows at once: with 1, 2 and 4 there, k = 3
  // meets number 4 and piece 3 is reported missing. Pieces lost from the end cannot show here; the
  // size in a .crc or a line in a check file has to tell.
  for (std::int64_t k = 1; k <= last; ++k, ++at) {
    const std::string name = found.PieceName(k);
    if (at >= found.pieces.size() || found.pieces[at].first != k) {
      Problem p{ProblemCode::kMissingPiece, folder.Shown(name)};
      p.evidence = Evidence::kNumbering;
      throw ProblemError(p);
    }
    if (folder.KindOf(name) != os::Kind::kFile)
      throw FileRefusal(folder.Shown(name), ErrorCode::kNotRegular);
    const std::int64_t size = folder.StateOf(name)->size;
    if (size == 0) Refuse(ProblemCode::kBadStructure, folder.Shown(name), "пустой кусок");
    set.pieces.push_back({name, size});
    set.total += size;
  }
  if (set.pieces.empty()) Refuse(ProblemCode::kNoPieces, folder.Path());
  const std::int64_t first = set.pieces.front().size;
  // Sizes 100, 100, 60 pass; 100, 90, 60 stops at the second piece and 100, 100, 120 at the last.
  // A lone piece is compared with itself and passes.
  for (std::size_t i = 0; i < set.pieces.size(); ++i) {
    const PieceFile& p = set.pieces[i];
    if (i + 1 < set.pieces.size() && p.size != first)
      Refuse(ProblemCode::kBadStructure, folder.Shown(p.name),
             "размер куска (" + std::to_string(p.size) + " байт) не такой, как у первого (" +
                 std::to_string(first) + " байт)");
    if (i + 1 == set.pieces.size() && p.size > first)
      Refuse(ProblemCode::kBadStructure, folder.Shown(p.name), "последний кусок больше остальных");
  }
}

// Every check file beside: what it says of this set's pieces and of the joined file. A piece it
// lists that is not there is refused: the last pieces of a set leave no gap behind them.
void ForeignChecks(const os::Folder& folder, const FoundSet& found, SetOnDisk& set) {
  // Needs `set.name` and `set.pieces` filled in already: the name picks out lines about the joined
  // file, and the number of pieces shows whether a record is complete.
  for (const os::Folder::Entry& e : folder.List()) {
    if (e.kind != os::Kind::kFile || !IsCheckFileName(e.name)) continue;
    const std::optional<SumFile> sums = ReadSumFile(folder, e.name);
    if (!sums) continue;
    for (const SumLine& line : sums->lines) {
      const DigestCheck check{sums->kind, line.hex, folder.Shown(sums->file)};
      if (line.name == set.name) {
        set.whole_checks.push_back(check);
        continue;
      }
      if (!found.Names(line.name)) continue;
      if (folder.KindOf(line.name) == os::Kind::kNone) {
        Problem p{ProblemCode::kMissingPiece, folder.Shown(line.name)};
        p.evidence = Evidence::kCheckFile;
        p.check_file = check.file;
        throw ProblemError(p);
      }
      // XXH128 lines are gathered into one record, even from several check files; `record_file`
      // then names the last of them. A digest that does not parse as a Hash128 stays an ordinary
      // piece check.
      if (sums->kind == DigestKind::kXxh128 && Hash128::FromHex(line.hex)) {
        if (!set.record) set.record.emplace();
        (*set.record)[line.name] = *Hash128::FromHex(line.hex);
        set.record_file = check.file;
      } else {
        set.piece_checks[line.name].push_back(check);
      }
    }
  }
  // A record that speaks for some pieces only vouches for none.
  if (set.record && set.record->size() != set.pieces.size()) {
    // The hashes are kept as ordinary piece checks. With 2 of 3 pieces listed, those two are still
    // compared, but Vouched stays false unless the third has a check of its own.
    for (const auto& [name, hash] : *set.record)
      set.piece_checks[name].push_back({DigestKind::kXxh128, hash.Hex(), set.record_file});
    set.record.reset();
  }
}

SetOnDisk ReadForeignSet(const os::Folder& folder, const SetChoice& choice) {
  const FoundSet found = Refound(folder, choice.found);
  SetOnDisk set;
  set.kind = found.kind;
  std::optional<CrcFile> crc;
  if (!found.crc_file.empty()) crc = ReadCrcFile(folder, found.crc_file);
  set.name = ForeignName(folder, choice, found, crc);
  ForeignPieces(folder, found, set);
  if (crc && crc->size && *crc->size != set.total)
    Refuse(ProblemCode::kBadStructure, folder.Shown(crc->file),
           "размер файла здесь " + std::to_string(*crc->size) + " байт, а у кусков вместе " +
               std::to_string(set.total) + " байт: кусков не хватает или они не того файла");
  if (crc && crc->crc) {
    char hex[16];
    // Eight digits with leading zeros, as Whole() writes its own result, because the two are
    // compared as text: 0x1a2b becomes "00001a2b".
    std::snprintf(hex, sizeof hex, "%08x", *crc->crc);
    set.whole_checks.push_back({DigestKind::kCrc32, hex, folder.Shown(crc->file)});
  }
  ForeignChecks(folder, found, set);
  return set;
}

}  // namespace

// A Velmo set needs its info file and at least two pieces. With a record, the names must agree
// both ways and the structure must hold; without one, a structure problem is only left in `doubt`
// for the caller to weigh.
SetOnDisk ReadSet(const os::Folder& folder, const SetChoice& choice) {
  if (choice.found.kind != SetKind::kVelmo) return ReadForeignSet(folder, choice);
  SetOnDisk set;
  const std::vector<std::string> names = ListDivFiles(folder);
  const std::optional<InfoFile> info = ReadInfoFile(folder);
  if (!info) Refuse(ProblemCode::kNoInfoFile, folder.Shown(kInfoFileName));
  if (info->line.empty()) Refuse(ProblemCode::kEmptyInfoFile, folder.Shown(kInfoFileName));
  if (names.size() < 2) Refuse(ProblemCode::kNoPieces, folder.Path());

  std::optional<std::vector<RecordEntry>> record = ReadRecord(folder);
  if (record) {
    // A record lists the info file it was written with; one that lists another is stale.
    // Records of earlier versions list only pieces and are taken as they are.
    const auto it = std::find_if(record->begin(), record->end(), [](const RecordEntry& e) {
      return os::SameName(e.name, kInfoFileName);
    });
    if (it != record->end()) {
      if (it->hash != HashOf(info->bytes)) {
        record.reset();
        set.stale_record = true;
      } else {
        // Only pieces may stay in the record: the info file is not among `names` and would be
        // reported as a missing piece below.
        record->erase(it);
      }
    }
  }
  // Only sets of the old format, which have no record of ours, may carry Windows-1251 names.
  set.name = choice.name.empty() ? NameFromInfoFile(info->line, !record.has_value()) : choice.name;
  if (set.name.empty()) Refuse(ProblemCode::kEmptyInfoFile, folder.Shown(kInfoFileName));
  // A check or a repair writes no file of that name: it may be one this system cannot hold.
  if (choice.need_name && !os::IsValidFileName(set.name)) {
    Problem p{ProblemCode::kBadName, folder.Shown(set.name), os::InvalidNameReason(set.name)};
    p.names = {set.name};
    throw ProblemError(p);
  }

  for (const std::string& name : names) {
    const std::optional<os::FileState> state = folder.StateOf(name);
    if (!state) Refuse(ProblemCode::kMissingPiece, folder.Shown(name));
    if (folder.KindOf(name) != os::Kind::kFile)
      throw FileRefusal(folder.Shown(name), ErrorCode::kNotRegular);
    // Never a piece of any set: refused whether or not the set has a record.
    if (state->size == 0) Refuse(ProblemCode::kBadStructure, folder.Shown(name), "пустой кусок");
    set.pieces.push_back({name, state->size});
    set.total += state->size;
  }
  // Held back at first: with a record, a lost or foreign piece is reported by name before any
  // complaint about the structure.
  std::optional<Problem> structure = CheckStructure(folder, set.pieces);
  if (!record) {
    set.doubt = std::move(structure);
    return set;
  }
  // Names compared as the system compares them: "002.DIV" is the record's "002.div" on Windows.
  std::map<std::string, std::pair<std::string, Hash128>> listed;
  for (const RecordEntry& e : *record) {
    if (!listed.emplace(os::NameKey(e.name), std::pair(e.name, e.hash)).second)
      Refuse(ProblemCode::kBadRecord, folder.Shown(kRecordFileName),
             "кусок " + e.name + " записан дважды");
  }
  std::map<std::string, std::string> present;
  for (const std::string& name : names) present.emplace(os::NameKey(name), name);
  for (const RecordEntry& e : *record)
    if (present.find(os::NameKey(e.name)) == present.end())
      Refuse(ProblemCode::kMissingPiece, folder.Shown(e.name));
  std::map<std::string, Hash128> by_piece;
  for (const std::string& name : names) {
    const auto it = listed.find(os::NameKey(name));
    if (it == listed.end()) Refuse(ProblemCode::kForeignPiece, folder.Shown(name));
    // Keyed by the name on disk, since later lookups use PieceFile::name. With "002.DIV" on disk
    // and "002.div" in the record, the record's spelling would not be found.
    by_piece.emplace(name, it->second.second);
  }
  if (structure) throw ProblemError(*structure);
  set.record = std::move(by_piece);
  return set;
}

// True when each piece has something of its own to be compared with; digests of the joined file do
// not count. The test for no pieces is needed because all_of holds for an empty list.
bool Vouched(const SetOnDisk& set) {
  if (set.record) return true;
  return !set.pieces.empty() && std::all_of(set.pieces.begin(), set.pieces.end(), [&](const auto& p) {
    return set.piece_checks.count(p.name) > 0;
  });
}

// The returned test owns copies of what it needs, so it does not depend on how long `choice`
// lives. Check files are those there at this call, while pieces are known by scheme, so the name
// of a lost piece passes too.
std::function<bool(std::string_view)> SetDataNames(const os::Folder& folder,
                                                   const SetChoice& choice) {
  if (choice.found.kind == SetKind::kVelmo)
    return [](std::string_view name) { return IsSetDataName(name); };
  std::vector<std::string> checks;
  for (const os::Folder::Entry& e : folder.List())
    if (e.kind == os::Kind::kFile && IsCheckFileName(e.name)) checks.push_back(e.name);
  return [found = choice.found, checks](std::string_view name) {
    return found.Names(name) || name == found.crc_file || name == found.info ||
           std::find(checks.begin(), checks.end(), name) != checks.end();
  };
}

SetChoice ChooseSet(const os::Folder& folder, const std::string& file, const std::string& name) {
  const std::vector<FoundSet> sets = FindSets(folder);
  SetChoice choice;
  choice.name = name;
  if (!file.empty()) {
    const FoundSet* of = SetOfFile(sets, file);
    if (!of) Refuse(ProblemCode::kNoPieces, folder.Shown(file), "файл не из набора кусков");
    choice.found = *of;
    return choice;
  }
  // A lone numbered file beside a set is no set of its own ("backup.001" in a pieces folder).
  const auto weak = [](const FoundSet& set) {
    return set.kind == SetKind::kNumbered && set.pieces.size() < 2 && set.info.empty();
  };
  // Holds when exactly one set is not weak: Velmo's set beside a lone "backup.001" gives 1 + 1 ==
  // 2 and is chosen. Two weak sets give 2 + 1, not 2, and are reported as several.
  if (sets.size() > 1 && std::count_if(sets.begin(), sets.end(), weak) + 1 ==
                             static_cast<std::ptrdiff_t>(sets.size())) {
    for (const FoundSet& set : sets)
      if (!weak(set)) choice.found = set;
    return choice;
  }
  if (sets.size() > 1) {
    Problem p{ProblemCode::kSeveralSets, folder.Path()};
    for (const FoundSet& set : sets) p.names.push_back(set.Label());
    throw ProblemError(p);
  }
  // Finding no set is not refused here: the folder may hold only recovery files, and `found` then
  // keeps its default.
  if (!sets.empty()) choice.found = sets.front();
  return choice;
}

// Describes the sets without judging them: gaps, uneven sizes and digests are not looked at, and a
// piece with no state to read adds nothing to the bytes.
std::vector<SetSummary> SummarizeSets(const std::string& path) {
  const os::Folder folder = os::Folder::Open(WithSep(path));
  std::vector<SetSummary> sets;
  for (const FoundSet& found : FindSets(folder)) {
    SetSummary s;
    s.label = found.Label();
    std::vector<std::string> pieces;
    if (found.kind == SetKind::kVelmo) {
      pieces = ListDivFiles(folder);
      try {
        if (const std::optional<InfoFile> info = ReadInfoFile(folder))
          s.name = NameFromInfoFile(info->line);
      } catch (const ProblemError&) {
      }
    } else {
      for (const auto& [n, name] : found.pieces) pieces.push_back(name);
      std::optional<CrcFile> crc;
      if (!found.crc_file.empty()) crc = ReadCrcFile(folder, found.crc_file);
      if (crc) s.name = crc->name;
      if (s.name.empty() && found.kind != SetKind::kGnuSplit)
        s.name = found.prefix.substr(0, found.prefix.size() - 1);
    }
    for (const std::string& piece : pieces)
      if (const std::optional<os::FileState> state = folder.StateOf(piece)) s.bytes += state->size;
    s.pieces = static_cast<int>(pieces.size());
    // A Velmo set known by its info file alone has no piece to point at, so the folder's path
    // stands in.
    s.file = pieces.empty() ? folder.Path() : folder.Shown(pieces.front());
    sets.push_back(std::move(s));
  }
  return sets;
}

// The running state of one check. `folder` and `set` are references, so both must outlive the
// PieceChecks. `digests` and `piece_crcs` go by a piece's index in `set.pieces`.
struct PieceChecks::Impl {
  const os::Folder& folder;
  const SetOnDisk& set;
  bool record = false;
  // Per piece: its checks' digests, and its CRC-32 where the whole file has one to meet.
  std::vector<std::vector<std::pair<DigestCheck, std::unique_ptr<Digest>>>> digests;
  std::vector<std::unique_ptr<Digest>> piece_crcs;
  std::vector<std::pair<DigestCheck, std::unique_ptr<Digest>>> whole;  // in order of bytes
  bool whole_crc = false;
};

PieceChecks::PieceChecks(const os::Folder& folder, const SetOnDisk& set, bool record)
    : impl_(std::make_unique<Impl>(Impl{folder, set, record})) {
  Impl& d = *impl_;
  d.digests.resize(set.pieces.size());
  for (std::size_t i = 0; i < set.pieces.size(); ++i) {
    const auto it = set.piece_checks.find(set.pieces[i].name);
    if (it == set.piece_checks.end()) continue;
    for (const DigestCheck& c : it->second) d.digests[i].emplace_back(c, MakeDigest(c.kind));
  }
  // The CRC-32 of joined data follows from the CRCs and lengths of its parts, so it is taken per
  // piece and does not care which piece is read first. Each other kind needs one digest run over
  // the whole file.
  for (const DigestCheck& c : set.whole_checks) {
    if (c.kind == DigestKind::kCrc32)
      d.whole_crc = true;
    else
      d.whole.emplace_back(c, MakeDigest(c.kind));
  }
  if (d.whole_crc)
    for (std::size_t i = 0; i < set.pieces.size(); ++i)
      d.piece_crcs.push_back(MakeDigest(DigestKind::kCrc32));
}

PieceChecks::~PieceChecks() = default;

// When true, See() must be given the pieces one after another, in order: the digests in `whole`
// take bytes as they come and See ignores the offset.
bool PieceChecks::NeedsOrder() const { return !impl_->whole.empty(); }

void PieceChecks::See(std::size_t i, std::int64_t, const char* data, std::size_t n) {
  Impl& d = *impl_;
  for (auto& [check, digest] : d.digests[i]) digest->Update(data, n);
  if (d.whole_crc) d.piece_crcs[i]->Update(data, n);
  for (auto& [check, digest] : d.whole) digest->Update(data, n);
}

// Meant to be asked once all of piece `i` has gone through See. The record is compared first, with
// the hash passed in, then the digests from check files; the first mismatch is returned.
std::optional<Problem> PieceChecks::Piece(std::size_t i, const Hash128& hash) {
  Impl& d = *impl_;
  const PieceFile& piece = d.set.pieces[i];
  if (d.record && d.set.record && d.set.record->at(piece.name) != hash) {
    Problem p{ProblemCode::kDamagedPiece, d.folder.Shown(piece.name)};
    // A record taken from another tool's check file is named as the evidence; one under Velmo's
    // own record name is not.
    if (d.set.record_file != kRecordFileName) {
      p.evidence = Evidence::kCheckFile;
      p.check_file = d.set.record_file;
      p.digest = DigestName(DigestKind::kXxh128);
    }
    return p;
  }
  for (auto& [check, digest] : d.digests[i]) {
    if (digest->Hex() == check.hex) continue;
    Problem p{ProblemCode::kDamagedPiece, d.folder.Shown(piece.name)};
    p.evidence = Evidence::kCheckFile;
    p.check_file = check.file;
    p.digest = DigestName(check.kind);
    return p;
  }
  return std::nullopt;
}

std::optional<Problem> PieceChecks::Whole() {
  Impl& d = *impl_;
  const auto mismatch = [](const DigestCheck& c) {
    Problem p{ProblemCode::kWholeMismatch, c.file};
    p.check_file = c.file;
    p.digest = DigestName(c.kind);
    return p;
  };
  if (d.whole_crc) {
    std::uint32_t crc = 0;
    // Joins the CRCs from left to right, passing the length of the right-hand part. For pieces of
    // 100, 100 and 60 bytes, the first two are combined with 100, then that result and the third
    // with 60.
    for (std::size_t i = 0; i < d.piece_crcs.size(); ++i) {
      const auto piece = static_cast<std::uint32_t>(std::stoul(d.piece_crcs[i]->Hex(), nullptr, 16));
      crc = i == 0 ? piece
                   : Crc32Combine(crc, piece, static_cast<std::uint64_t>(d.set.pieces[i].size));
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", crc);
    for (const DigestCheck& c : d.set.whole_checks)
      if (c.kind == DigestKind::kCrc32 && c.hex != hex) return mismatch(c);
  }
  for (auto& [check, digest] : d.whole)
    if (digest->Hex() != check.hex) return mismatch(check);
  return std::nullopt;
}

// Mismatches go to `damaged`, which may throw, as a repair's does, or return. The joined file is
// judged only after CopyRanges is done, when the digests have taken in what was read.
void CheckPieces(const os::Folder& folder, const SetOnDisk& set, Progress& progress,
                 std::int64_t base, const std::function<void(const Problem&)>& damaged) {
  CopyOptions options;
  options.durable = false;
  // The engine's hash is compared only with the record, so it is not asked for when there is none.
  options.hashing = set.record.has_value();
  PieceChecks checks(folder, set, true);
  CopyRanges({set.pieces.size(),
              [&](std::size_t i) {
                // The source carries the shared pointer beside the raw one, so the file stays open
                // for as long as the source is kept.
                auto in = std::make_shared<os::File>(folder.OpenForReading(set.pieces[i].name));
                return RangeSource{in.get(), 0, set.pieces[i].size, in};
              },
              [](std::size_t) { return RangeTarget{}; },
              [&](std::size_t i, const Hash128& hash) {
                if (const std::optional<Problem> p = checks.Piece(i, hash)) damaged(*p);
              },
              [&](std::size_t i, std::int64_t pos, const char* data, std::size_t n) {
                checks.See(i, pos, data, n);
              }},
             options, [&](std::int64_t done, std::int64_t) { return progress.At(base + done); });
  if (const std::optional<Problem> p = checks.Whole()) damaged(*p);
}

// Problems that rebuilt files may cure: pieces, info file or record lost or bad. kSeveralSets,
// kNoName and kBadName stay out, as they turn on which set or name is meant and not on its data.
bool Mendable(ProblemCode code) {
  return code == ProblemCode::kMissingPiece || code == ProblemCode::kBadStructure ||
         code == ProblemCode::kDamagedPiece || code == ProblemCode::kNoInfoFile ||
         code == ProblemCode::kEmptyInfoFile || code == ProblemCode::kBadInfoFile ||
         code == ProblemCode::kNoPieces || code == ProblemCode::kBadRecord ||
         code == ProblemCode::kForeignPiece;
}

}  // namespace velmo
