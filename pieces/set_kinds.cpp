/*
 * Works out from file names which sets of pieces a folder holds. FindSets lists and sorts the
 * names, lets NumberedSets claim those that end in a number, has GnuSplitSets work on what is
 * left, and puts Velmo's own set in front. The shared `claimed` names keep a file from landing in
 * two of these sets, so the order of the two passes matters. A FoundSet carries its naming scheme:
 * PieceName turns a number into a name, and Names tests a name even when no such piece is there.
 * SetOfFile and MayHoldSet answer from these results.
 */
#include "set_kinds.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>

#include "check_files.h"
#include "piece_names.h"
#include "piece_set.h"

namespace velmo {

namespace {

constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigits = "0123456789";
// No set of any tool has more; a number past it is no piece number.
constexpr std::int64_t kMaxNumber = 100000000;

std::string Lower(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Nine digits at most, so `n` cannot overflow. Leading zeros are lost ("007" is 7), so a caller
// that cares about the spelling has to compare it with PieceName.
std::optional<std::int64_t> Number(std::string_view digits) {
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  std::int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// GNU split's suffix of piece `number` (from 1). Growing suffixes reserve the alphabet's last
// letter: aa … yz, then zaaa … zyzz, then zzaaaa …; fixed ones count through all of `width`.
std::string GnuSuffix(std::int64_t number, bool digits, bool growing, int width) {
  const std::string_view alphabet = digits ? kDigits : kLetters;
  const auto base = static_cast<std::int64_t>(alphabet.size());
  std::int64_t i = number - 1;
  std::string suffix;
  int length = width;
  if (growing) {
    // Level L: L reserved letters, a first letter that is not the last, then L + 1 letters.
    int level = 0;
    // Level 0 holds 25 * 26 = 650 letter suffixes, and each next level 26 times as many. Piece 651
    // starts with i = 650, so one level is taken off: i = 0, one reserved "z", then "a" and two
    // more letters give "zaaa".
    for (std::int64_t count = (base - 1) * base; i >= count; count *= base) {
      i -= count;
      ++level;
    }
    suffix.assign(static_cast<std::size_t>(level), alphabet.back());
    length = level + 1;
    std::int64_t span = 1;
    for (int k = 0; k < length; ++k) span *= base;
    // `i` is below (base - 1) * span here, so this letter is never the reserved last one;
    // GnuNumber tells the levels apart by that.
    suffix += alphabet[static_cast<std::size_t>(i / span)];
    i %= span;
  }
  std::string tail(static_cast<std::size_t>(length), alphabet.front());
  // Writes `i` in the alphabet's base from the right; places not reached keep the first letter as
  // padding. With letters and a fixed width of 3, piece 28 has i = 27 and becomes "abb".
  for (int k = length - 1; k >= 0 && i > 0; --k, i /= base)
    tail[static_cast<std::size_t>(k)] = alphabet[static_cast<std::size_t>(i % base)];
  return suffix + tail;
}

// The number of the piece whose GNU suffix is `suffix`, or nullopt.
std::optional<std::int64_t> GnuNumber(std::string_view suffix, bool digits, bool growing,
                                      int width) {
  const std::string_view alphabet = digits ? kDigits : kLetters;
  if (suffix.empty() || suffix.find_first_not_of(alphabet) != std::string_view::npos)
    return std::nullopt;
  const auto base = static_cast<std::int64_t>(alphabet.size());
  const auto value = [&](std::string_view s) {
    std::int64_t v = 0;
    for (char c : s) v = v * base + static_cast<std::int64_t>(alphabet.find(c));
    return v;
  };
  if (!growing) {
    // Eight places at most keep the value well within 64 bits: 26 to the 8th is about 2 * 10^11.
    if (static_cast<int>(suffix.size()) != width || width > 8) return std::nullopt;
    return value(suffix) + 1;
  }
  // A suffix of level L has L reserved letters, one more, then L + 1, so its length is even and
  // gives the level: four letters are level 1.
  if (suffix.size() % 2 != 0 || suffix.size() > 8) return std::nullopt;
  const std::size_t level = suffix.size() / 2 - 1;
  for (std::size_t k = 0; k < level; ++k)
    if (suffix[k] != alphabet.back()) return std::nullopt;
  if (suffix[level] == alphabet.back()) return std::nullopt;
  std::int64_t before = 0;
  // Adds up the suffixes of all lower levels. For "zaaa" that is 650; the rest, "aaa", is worth 0,
  // and the result is 651, the reverse of GnuSuffix.
  for (std::int64_t count = (base - 1) * base, l = 0; l < static_cast<std::int64_t>(level);
       ++l, count *= base)
    before += count;
  return before + value(suffix.substr(level)) + 1;
}

bool IsOursOrRecovery(std::string_view name) {
  const std::string lower = Lower(name);
  return name.starts_with(kWorkPrefix) || lower.ends_with(".par2") || IsCheckFileName(name) ||
         IsOwnName(name);
}

}  // namespace

std::string FoundSet::PieceName(std::int64_t number) const {
  switch (kind) {
    case SetKind::kVelmo:
      return velmo::PieceName(static_cast<int>(number));
    case SetKind::kGnuSplit:
      return prefix + GnuSuffix(number, digits, growing, width);
    case SetKind::kNumbered:
    case SetKind::kCommander:
      break;
  }
  std::string text = std::to_string(number);
  // Pads but never cuts: with width 3, 7 becomes "007" and 1000 stays "1000".
  if (static_cast<int>(text.size()) < width)
    text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
  return prefix + text;
}

bool FoundSet::Names(std::string_view name) const {
  if (kind == SetKind::kVelmo) return PieceNumber(name) > 0;
  if (!name.starts_with(prefix)) return false;
  const std::string_view tail = name.substr(prefix.size());
  if (kind == SetKind::kGnuSplit) return GnuNumber(tail, digits, growing, width).has_value();
  const std::optional<std::int64_t> n = Number(tail);
  // The spelling must survive the round trip: at width 3, "film.0004" reads as 4, but piece 4 is
  // "film.004", so the name is not this set's.
  return n && *n >= 1 && PieceName(*n) == name;
}

std::string FoundSet::Label() const {
  if (kind == SetKind::kVelmo) return "001.div…";
  return PieceName(1) + "…";
}

namespace {

// NAME.001 …: grouped by NAME; a NAME.crc beside them makes it a commander's.
std::vector<FoundSet> NumberedSets(const std::vector<std::string>& files,
                                   std::set<std::string>& claimed) {
  std::map<std::string, FoundSet> numbered;
  for (const std::string& name : files) {
    const std::size_t dot = name.rfind('.');
    // Something must stand before the dot and at least three characters after it, so ".001" and
    // "film.01" are passed over.
    if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 < 3) continue;
    const std::optional<std::int64_t> n = Number(std::string_view(name).substr(dot + 1));
    if (!n || *n > kMaxNumber || IsOursOrRecovery(name)) continue;
    FoundSet& set = numbered[name.substr(0, dot + 1)];
    set.kind = SetKind::kNumbered;
    set.prefix = name.substr(0, dot + 1);
    if (*n == 0)
      set.info = name;
    else
      set.pieces.emplace_back(*n, name);
  }
  std::vector<FoundSet> sets;
  for (auto& entry : numbered) {
    // Named apart: clang 14 takes no structured binding into a lambda.
    const std::string& prefix = entry.first;
    FoundSet& set = entry.second;
    if (set.pieces.empty()) continue;
    std::sort(set.pieces.begin(), set.pieces.end());
    // The first piece's digits set the width; later numbers may need more.
    const std::string& first = set.pieces.front().second;
    set.width = static_cast<int>(set.pieces.front().first == 1 ? first.size() - prefix.size() : 3);
    // Drops names padded to another width, so each number left has just the one name PieceName
    // gives it.
    std::erase_if(set.pieces, [&](const auto& p) { return set.PieceName(p.first) != p.second; });
    const std::string base = prefix.substr(0, prefix.size() - 1);
    // The binary search needs `files` sorted, which FindSets does before the call.
    for (const char* ext : {".crc", ".CRC"})
      if (std::binary_search(files.begin(), files.end(), base + ext)) set.crc_file = base + ext;
    // A stray "backup.2024" is no set: one starts at its first piece, or has its .crc.
    if (set.pieces.empty() || (set.pieces.front().first != 1 && set.crc_file.empty())) continue;
    if (!set.crc_file.empty()) set.kind = SetKind::kCommander;
    for (const auto& [n, name] : set.pieces) claimed.insert(name);
    if (!set.info.empty()) claimed.insert(set.info);
    sets.push_back(set);
  }
  return sets;
}

// PREFIXaa …, PREFIX00 …: every name that ends a first suffix starts a candidate; the names
// its scheme takes are its pieces, and at least two make a set. A name two schemes take goes
// to the one with more pieces.
std::vector<FoundSet> GnuSplitSets(const std::vector<std::string>& files,
                                   std::set<std::string>& claimed) {
  const auto free = [&](const std::string& name) {
    return !claimed.count(name) && !IsOursOrRecovery(name);
  };
  std::vector<FoundSet> candidates;
  for (const std::string& name : files) {
    if (!free(name)) continue;
    for (const bool digits : {false, true}) {
      const std::string first = GnuSuffix(1, digits, true, 2);
      if (name.size() > first.size() && name.ends_with(first))
        candidates.push_back(
            {SetKind::kGnuSplit, name.substr(0, name.size() - first.size()), 2, digits, true});
      const char lead = digits ? '0' : 'a';
      std::size_t run = 0;
      while (run < name.size() && name[name.size() - 1 - run] == lead) ++run;
      // A longer run can be read in several ways, so each width is tried: "xaaa" starts growing
      // suffixes after "xa" and also a fixed width of 3 after "x". The number of pieces found then
      // decides.
      for (std::size_t w = 3; w <= std::min<std::size_t>(run, 8); ++w)
        if (name.size() > w)
          candidates.push_back({SetKind::kGnuSplit, name.substr(0, name.size() - w),
                                static_cast<int>(w), digits, false});
    }
  }
  for (FoundSet& c : candidates) {
    for (const std::string& name : files) {
      if (!free(name) || !name.starts_with(c.prefix)) continue;
      const std::optional<std::int64_t> n =
          GnuNumber(std::string_view(name).substr(c.prefix.size()), c.digits, c.growing, c.width);
      if (n) c.pieces.emplace_back(*n, name);
    }
    std::sort(c.pieces.begin(), c.pieces.end());
  }
  // Largest first, so the reading that explains more files claims them before its rivals. On a tie
  // the stable sort keeps the order of creation, which puts growing suffixes before fixed ones for
  // the same name.
  std::stable_sort(candidates.begin(), candidates.end(), [](const FoundSet& a, const FoundSet& b) {
    return a.pieces.size() > b.pieces.size();
  });
  std::vector<FoundSet> sets;
  for (FoundSet& c : candidates) {
    // One claimed piece rules out the whole candidate; it is not kept with the contested names
    // removed.
    if (c.pieces.size() < 2 || std::any_of(c.pieces.begin(), c.pieces.end(), [&](const auto& p) {
          return claimed.count(p.second) > 0;
        }))
      continue;
    for (const auto& [n, name] : c.pieces) claimed.insert(name);
    sets.push_back(c);
  }
  return sets;
}

}  // namespace

std::vector<FoundSet> FindSets(const os::Folder& folder) {
  std::vector<std::string> files;
  bool velmo = false;
  for (const os::Folder::Entry& e : folder.List()) {
    if (e.kind == os::Kind::kFolder) continue;
    if (MatchesDivPattern(e.name) || os::SameName(e.name, kInfoFileName)) velmo = true;
    files.push_back(e.name);
  }
  std::sort(files.begin(), files.end());
  std::set<std::string> claimed;
  std::vector<FoundSet> sets = NumberedSets(files, claimed);
  std::vector<FoundSet> gnu = GnuSplitSets(files, claimed);
  sets.insert(sets.end(), gnu.begin(), gnu.end());
  std::stable_sort(sets.begin(), sets.end(), [](const FoundSet& a, const FoundSet& b) {
    return a.pieces.front().second < b.pieces.front().second;
  });
  // Put in after the sort, because this entry has no pieces and the comparison above reads
  // front(), which the other sets are sure to have.
  if (velmo) sets.insert(sets.begin(), FoundSet{});
  return sets;
}

// The first set that fits wins. The result points into `sets`, so it is good only while that
// vector lives unchanged. A piece name fits by its scheme, even when the folder has no such file.
const FoundSet* SetOfFile(const std::vector<FoundSet>& sets, std::string_view name) {
  for (const FoundSet& set : sets) {
    if (set.kind == SetKind::kVelmo &&
        (MatchesDivPattern(name) || os::SameName(name, kInfoFileName) ||
         os::SameName(name, kRecordFileName)))
      return &set;
    if (set.kind != SetKind::kVelmo && set.Names(name)) return &set;
    if (!set.crc_file.empty() && os::SameName(name, set.crc_file)) return &set;
    if (!set.info.empty() && os::SameName(name, set.info)) return &set;
  }
  return nullptr;
}

bool MayHoldSet(const std::string& path) {
  try {
    if (path.empty()) return false;
    if (os::KindOf(path) == os::Kind::kFile) {
      const std::size_t at = path.rfind(kSep);
      if (at == std::string::npos) return false;
      // The separator stays on the folder's part, so a file directly under the root opens the root
      // and not an empty path.
      const os::Folder folder = os::Folder::Open(path.substr(0, at + 1));
      return SetOfFile(FindSets(folder), path.substr(at + 1)) != nullptr;
    }
    const os::Folder folder = os::Folder::Open(WithSep(path));
    for (const os::Folder::Entry& e : folder.List())
      if (e.kind == os::Kind::kFile && Lower(e.name).ends_with(".par2")) return true;
    const std::vector<FoundSet> sets = FindSets(folder);
    // Velmo's own are there with an info file and pieces both, as a drop has always wanted.
    for (const FoundSet& set : sets) {
      if (set.kind != SetKind::kVelmo) return true;
      if (folder.KindOf(kInfoFileName) == os::Kind::kFile && !ListDivFiles(folder).empty())
        return true;
    }
    return false;
  } catch (const FileError&) {
    return false;
  }
}

}  // namespace velmo
