// How many recovery pieces a split writes, as people write it, one reading for the window's
// field and velmo-cli's -r.
//
//   ParseRecoveryAmount("3", RecoveryReading::kStrict)    -> 3 pieces
//   ParseRecoveryAmount("10%", RecoveryReading::kStrict)  -> 10% of the pieces, rounded up
//   ParseRecoveryAmount("", RecoveryReading::kField)      -> none
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo {

// The most recovery pieces a set may have (PAR 2.0 holds no more recovery slices).
inline constexpr int kMaxRecoveryPieces = 32768;

enum class RecoveryReading {
  kStrict,  // -r: a count from 1, or a share from 1% to 100%
  kField,   // the window's field: as kStrict, and an empty text, "0" or "0%" for none
};

struct RecoveryAmount {
  int pieces = 0;   // a count,
  int percent = 0;  // or a share of the pieces, rounded up; both 0: none
};

struct RecoveryResult {
  std::optional<RecoveryAmount> amount;  // nullopt with `error` for any other text
  std::string error;                     // Russian, quoting the text
};

// Blanks around the text are ignored; "%" follows the number right away.
RecoveryResult ParseRecoveryAmount(std::string_view text, RecoveryReading reading);

// The recovery pieces `amount` gives a set of `pieces` pieces: its count, or its share rounded up.
int RecoveryPiecesFor(const RecoveryAmount& amount, std::int64_t pieces);

}  // namespace velmo
