/*
 * Turns a size typed as text into bytes by cutting it into leading digits and a unit, which must
 * match a table entry exactly. The unit is settled before the digits are added up, so a text wrong
 * in both ways is reported as malformed, not as too large.
 */
#include "byte_size.h"

#include <limits>

namespace velmo {

std::optional<std::int64_t> ParseByteSize(std::string_view text, std::string& error) {
  static constexpr struct {
    std::string_view suffix;
    std::int64_t factor;
  } kUnits[] = {
      {"", 1},
      {"K", 1LL << 10},
      {"k", 1LL << 10},
      {"KiB", 1LL << 10},
      {"KB", 1000},
      {"kB", 1000},
      {"M", 1LL << 20},
      {"m", 1LL << 20},
      {"MiB", 1LL << 20},
      {"MB", 1000000},
      {"G", 1LL << 30},
      {"GiB", 1LL << 30},
      {"GB", 1000000000},
      {"T", 1LL << 40},
      {"TiB", 1LL << 40},
      {"TB", 1000000000000},
  };
  const std::string quoted = "«" + std::string(text) + "»";
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  const std::string_view unit = text.substr(digits);
  std::int64_t factor = 0;
  for (const auto& u : kUnits)
    if (u.suffix == unit) factor = u.factor;
  // A plain number has the empty unit and factor 1, so a factor still 0 means no entry matched.
  if (digits == 0 || factor == 0) {
    error = "неверный размер куска " + quoted +
            ": нужно целое число байт, можно с единицей K, M, G, T (степени 1024) или KB, MB, GB, "
            "TB (степени 1000)";
    return std::nullopt;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  bool too_big = false;
  for (std::size_t i = 0; i < digits && !too_big; ++i) {
    const int digit = text[i] - '0';
    // Tested before multiplying, since signed overflow is undefined: after 922337203685477580 a
    // digit 7 still fits, an 8 does not.
    too_big = value > (kMax - digit) / 10;
    if (!too_big) value = value * 10 + digit;
  }
  // The division rounds down, so 8388607T passes and 8388608T fails.
  if (too_big || value > kMax / factor) {
    error = "размер куска " + quoted + " слишком велик";
    return std::nullopt;
  }
  return value * factor;
}

}  // namespace velmo
