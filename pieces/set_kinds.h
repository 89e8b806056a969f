// Which sets a folder holds, by how their pieces are named: Velmo's own (001.div … with
// fileinfo.inf), numbered pieces (NAME.001, NAME.002, …, as 7-Zip, HJSplit and `split -d` name
// them), a file commander's (BASE.001 … with BASE.crc), and GNU split's (PREFIXaa, PREFIXab, …, or
// PREFIX00, … with -d). What the pieces hold is judged later; this only reads names.
//
//   for (const FoundSet& set : FindSets(folder)) ... set.Label() ...
//   const FoundSet* mine = SetOfPiece(sets, "film.mkv.003");
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform.h"

namespace velmo {

enum class SetKind { kVelmo, kNumbered, kCommander, kGnuSplit };

struct FoundSet {
  SetKind kind = SetKind::kVelmo;
  // Numbered and commander: "NAME."; GNU split: the prefix ("x"); Velmo: empty.
  std::string prefix;
  // Numbered: the digits piece 1's number has (3 unless the set writes more); GNU split: the
  // suffix's length where it does not grow.
  int width = 3;
  bool digits = false;  // GNU split -d: numeric suffixes
  bool growing = true;  // GNU split: suffixes that grow (aa … yz, zaaa …), as without -a
  // The pieces there, by number from 1, in order; gaps are for the checks to find.
  std::vector<std::pair<std::int64_t, std::string>> pieces;
  std::string crc_file;  // commander: BASE.crc
  std::string info;      // numbered: NAME.000, a small info file some tools write first

  // How the set is named in messages: "film.mkv.001…", "001.div…", "xaa…".
  std::string Label() const;
  // The name piece `number` (from 1) has in this set.
  std::string PieceName(std::int64_t number) const;
  // True when `name` is one of this set's piece names, there or not.
  bool Names(std::string_view name) const;
};

// Every set in the folder, in name order of their first pieces; Velmo's own first. A Velmo
// set is there with an info file or any "*.div" file. Reads names only. Throws FileError.
std::vector<FoundSet> FindSets(const os::Folder& folder);

// The set among `sets` that `name` (a piece, a Velmo set's fileinfo.inf, a commander's .crc)
// belongs to; nullptr for none.
const FoundSet* SetOfFile(const std::vector<FoundSet>& sets, std::string_view name);

// True when `path` (path text) may name a set for a join to take: a folder holding a set of any
// kind or recovery files (which may rebuild the rest), or a file of a set. What it holds is for
// the join to judge; what cannot be read holds none.
bool MayHoldSet(const std::string& path);

}  // namespace velmo
