#include "set_on_disk.h"

#include <algorithm>

#include "code_page.h"
#include "copy_engine.h"

namespace velmo {

namespace {

[[noreturn]] void Refuse(ProblemCode code, std::string path = {}, std::string reason = {}) {
  throw ProblemError({code, std::move(path), std::move(reason)});
}

}  // namespace

SetOnDisk ReadSet(const os::Folder& folder) {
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
        record->erase(it);
      }
    }
  }
  // Only sets of the old format, which have no record of ours, may carry Windows-1251 names.
  set.name = NameFromInfoFile(info->line, !record.has_value());
  if (set.name.empty()) Refuse(ProblemCode::kEmptyInfoFile, folder.Shown(kInfoFileName));
  if (!os::IsValidFileName(set.name))
    Refuse(ProblemCode::kBadName, folder.Shown(set.name), os::InvalidNameReason(set.name));

  for (const std::string& name : names) {
    const std::optional<os::FileState> state = folder.StateOf(name);
    if (!state) Refuse(ProblemCode::kMissingPiece, folder.Shown(name));
    if (folder.KindOf(name) != os::Kind::kFile)
      throw FileError(folder.Shown(name), ReasonText(ErrorCode::kNotRegular),
                      ErrorCode::kNotRegular);
    // Never a piece of any set: refused whether or not the set has a record.
    if (state->size == 0) Refuse(ProblemCode::kBadStructure, folder.Shown(name), "пустой кусок");
    set.pieces.push_back({name, state->size});
    set.total += state->size;
  }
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
    by_piece.emplace(name, it->second.second);
  }
  if (structure) throw ProblemError(*structure);
  set.record = std::move(by_piece);
  return set;
}

void CheckPieces(const os::Folder& folder, const SetOnDisk& set, Progress& progress,
                 std::int64_t base, const std::function<void(const std::string&)>& damaged) {
  CopyOptions options;
  options.durable = false;
  CopyRanges({set.pieces.size(),
              [&](std::size_t i) {
                auto in = std::make_shared<os::File>(folder.OpenForReading(set.pieces[i].name));
                return RangeSource{in.get(), 0, set.pieces[i].size, in};
              },
              [](std::size_t) { return RangeTarget{}; },
              [&](std::size_t i, const Hash128& hash) {
                const std::string& name = set.pieces[i].name;
                if (set.record->at(name) != hash) damaged(name);
              }},
             options, [&](std::int64_t done, std::int64_t) { return progress.At(base + done); });
}

bool Mendable(ProblemCode code) {
  return code == ProblemCode::kMissingPiece || code == ProblemCode::kBadStructure ||
         code == ProblemCode::kDamagedPiece || code == ProblemCode::kNoInfoFile ||
         code == ProblemCode::kEmptyInfoFile || code == ProblemCode::kBadInfoFile ||
         code == ProblemCode::kNoPieces || code == ProblemCode::kBadRecord ||
         code == ProblemCode::kForeignPiece;
}

}  // namespace velmo
