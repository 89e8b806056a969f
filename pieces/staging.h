// How a split's staged set takes the place of an earlier one, and the clean-up of what killed
// runs left behind. Every path here is path text ending in the separator for folders.
#pragma once

#include <string>
#include <vector>

namespace velmo {

// Our own working names inside a pieces folder: dot names that never match "*.div".
inline constexpr const char* kStagePrefix = ".velmo-split-";  // a split's staging folder
inline constexpr const char* kPartPrefix = ".velmo-";         // a join's file, + ".part"
inline constexpr const char* kPartSuffix = ".part";
// Inside a staging folder: where the earlier set's files go while the new one moves in.
inline constexpr const char* kEarlierSub = "earlier";

struct Rename {
  std::string from;
  std::string to;
};

// The renames that move the set staged in `stage` (pieces 001.div to `count`, the record when
// there is one, the info file) into `folder`, in order: the earlier info file and record out of
// the way first, so no join takes the folder for a set meanwhile; then for each piece the
// earlier file of its name aside and the new one in; the record; the info file last, as the
// mark that the set is whole. Earlier files go to stage/earlier/.
std::vector<Rename> CommitRenames(const std::string& folder, const std::string& stage, int count);

// Applies `renames` in order. On a failure it undoes the ones done and throws FileError.
void ApplyRenames(const std::vector<Rename>& renames);

// The earlier set's pieces that the new set of `count` pieces did not replace: those its record
// (in stage/earlier/) lists; with no record but an earlier info file, the run of piece names
// above `count` up to the first gap; else none. As paths in `folder`.
std::vector<std::string> Leftovers(const std::string& folder, const std::string& stage, int count);

// Removes staging folders and join files that a killed run left in `folder`. Call it only while
// holding the folder's lock. Never throws.
void RemoveStaleWork(const std::string& folder);

}  // namespace velmo
