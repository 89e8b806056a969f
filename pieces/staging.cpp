/*
 * Plans and performs the renames that put a staged set of pieces in place of an earlier one.
 * CommitRenames looks at the disk and returns an ordered list without changing anything;
 * ApplyRenames carries that list out. Leftovers reads the earlier record or info file inside the
 * stage, so it finds something only after those renames have moved them there.
 */
#include "staging.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "code_page.h"
#include "fd.h"
#include "file_error.h"
#include "piece_set.h"

namespace velmo {

std::vector<Rename> CommitRenames(const std::string& folder, const std::string& stage, int count) {
  const std::string earlier = stage + kEarlierSub + kSep;
  std::vector<Rename> renames;
  // A name that has nothing in the folder is left out, as renaming a missing file would fail.
  const auto aside = [&](const std::string& name) {
    if (KindOf(folder + name) != NodeKind::kNone)
      renames.push_back({folder + name, earlier + name});
  };
  const std::string info(kInfoFileName), record(kRecordFileName);
  aside(info);
  aside(record);
  for (int k = 1; k <= count; ++k) {
    const std::string name = PieceName(k);
    aside(name);
    renames.push_back({stage + name, folder + name});
  }
  if (KindOf(stage + record) != NodeKind::kNone)
    renames.push_back({stage + record, folder + record});
  renames.push_back({stage + info, folder + info});
  return renames;
}

// `done` counts only finished renames: if the one at index 2 throws, 1 and then 0 are undone. The
// order must be reversed, because a new piece has to leave its name before the earlier file can
// return to it.
void ApplyRenames(const std::vector<Rename>& renames) {
  std::size_t done = 0;
  try {
    for (; done < renames.size(); ++done) RenameReplacing(renames[done].from, renames[done].to);
  } catch (const FileError&) {
    // Back the way it came: the earlier set returns to its place.
    while (done > 0) {
      --done;
      ::rename(renames[done].to.c_str(), renames[done].from.c_str());
    }
    throw;
  }
}

std::vector<std::string> Leftovers(const std::string& folder, const std::string& stage, int count) {
  const std::string earlier = stage + kEarlierSub + kSep;
  std::vector<std::string> paths;
  std::optional<std::vector<RecordEntry>> record;
  try {
    record = ReadRecord(earlier);
  } catch (const FileError&) {
    // A damaged record says nothing reliable; the info file's rule below still holds.
  }
  if (record) {
    // Only names of pieces are taken from it: a record is outside input.
    for (const RecordEntry& e : *record) {
      const int number = PieceNumber(e.name);
      if (number > count && KindOf(folder + e.name) == NodeKind::kFile)
        paths.push_back(folder + e.name);
    }
  } else if (KindOf(earlier + std::string(kInfoFileName)) != NodeKind::kNone) {
    // With `count` 3 and pieces 4, 5 and 7 present, 4 and 5 are listed and 7 stays.
    for (int k = count + 1; k <= kMaxPieces; ++k) {
      if (KindOf(folder + PieceName(k)) != NodeKind::kFile) break;
      paths.push_back(folder + PieceName(k));
    }
  }
  return paths;
}

void RemoveStaleWork(const std::string& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(PathFromText(folder), ec);
  // Paths are gathered first and removed after the loop, so the folder does not change under the
  // iterator.
  std::vector<std::filesystem::path> stale;
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = TextFromPath(it->path().filename());
    std::error_code type_ec;
    // is_directory follows links, so a link to a folder must be ruled out separately.
    const bool is_folder = it->is_directory(type_ec) && !it->is_symlink(type_ec);
    if ((is_folder && name.starts_with(kStagePrefix)) ||
        (!is_folder && name.starts_with(kPartPrefix) && name.ends_with(kPartSuffix)))
      stale.push_back(it->path());
  }
  for (const auto& p : stale) std::filesystem::remove_all(p, ec);
}

}  // namespace velmo
