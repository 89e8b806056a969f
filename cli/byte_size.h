// Piece sizes as GNU split's -b takes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo {

// The byte count `text` names: a whole number, optionally followed by a unit: K, M, G, T (also
// k, m and KiB, MiB, GiB, TiB) are powers of 1024; KB, MB, GB, TB (also kB) powers of 1000.
// nullopt, with `error` saying what is wrong, for any other text or a count past 2^63 - 1.
std::optional<std::int64_t> ParseByteSize(std::string_view text, std::string& error);

}  // namespace velmo
