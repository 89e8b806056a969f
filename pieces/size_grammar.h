// Piece sizes as people write them, one reading for the window and the command line.
//
//   ParseSize("1,5M", SizeReading::kStrict) -> 1572864
//   ParseSize("12abc", SizeReading::kWindow) -> 12;  kStrict -> error
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo {

enum class SizeReading {
  // velmo-cli -b: the whole text must be a size.
  kStrict,
  // The size box: a text that is no size with a unit keeps its old reading, its leading number
  // (see LeadingNumber), rounded half to even; it never fails.
  kWindow,
};

struct SizeResult {
  std::optional<std::int64_t> bytes;  // nullopt with `error` when the text is no size
  std::string error;                  // Russian, quoting the text
};

// A whole or decimal number (decimal point or comma), then right after it optionally a unit:
// K, M, G, T (also k, m, g, t), the Cyrillic К, М, Г, Т (any case) and KiB, MiB, GiB, TiB are
// powers of 1024, as are any of those letters followed by Б; KB, MB, GB, TB (Latin, also kB)
// are powers of 1000, as GNU split reads them. The result is rounded to whole bytes
// (kStrict refuses a fraction of a byte without a unit). Values past 2^63 - 1 are refused
// (kWindow: the largest int64, which every later check refuses as too large).
SizeResult ParseSize(std::string_view text, SizeReading reading);

}  // namespace velmo
