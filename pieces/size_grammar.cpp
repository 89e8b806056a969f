/*
 * Turns a typed piece size into a byte count. ParseSize walks the text once, past blanks, digits,
 * an optional fraction and a unit that UnitAt finds in kUnits, then multiplies. Text that doesn't
 * fit goes to one shared fallback: an error under kStrict, the clamped leading number under
 * kWindow. Whole numbers are multiplied as integers; fractions and products too big for int64 go
 * through double.
 */
#include "size_grammar.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "leading_number.h"

namespace velmo {

namespace {

constexpr double kInt64Limit = 9223372036854775808.0;  // 2^63

bool Blank(char c) { return c == ' ' || c == '\t'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

struct Unit {
  std::string_view text;
  double factor;
};

// Longest first, so that "KiB" is not read as "K" followed by rubbish.
constexpr double kKi = 1024.0, kMi = kKi * 1024, kGi = kMi * 1024, kTi = kGi * 1024;
// Cyrillic letters are different bytes from their Latin lookalikes, so they need entries of their
// own. Every factor is above 1, which lets ParseSize take a factor of 1 to mean that no unit was
// given.
constexpr Unit kUnits[] = {
    {"KiB", kKi}, {"MiB", kMi}, {"GiB", kGi}, {"TiB", kTi},
    {"KB", 1e3},  {"kB", 1e3},  {"MB", 1e6},  {"GB", 1e9},  {"TB", 1e12},
    {"K", kKi},   {"k", kKi},   {"M", kMi},   {"m", kMi},   {"G", kGi},
    {"g", kGi},   {"T", kTi},   {"t", kTi},   {"К", kKi},   {"к", kKi},
    {"М", kMi},   {"м", kMi},   {"Г", kGi},   {"г", kGi},   {"Т", kTi},
    {"т", kTi},
};

// The unit at the start of `s` and its length in bytes, with an optional Б after a letter.
std::optional<std::pair<double, std::size_t>> UnitAt(std::string_view s) {
  for (const Unit& u : kUnits) {
    if (!s.starts_with(u.text)) continue;
    std::size_t size = u.text.size();
    // Only a bare letter may be followed by Б: "64Kб" is consumed whole, while "100MBB" matches MB
    // and leaves a B, which ParseSize turns down.
    const bool letter_only = !u.text.ends_with("B");
    if (letter_only)
      for (std::string_view b : {"Б", "б"})
        if (s.substr(size).starts_with(b)) {
          size += b.size();
          break;
        }
    return std::pair{u.factor, size};
  }
  return std::nullopt;
}

std::string Quoted(std::string_view text) { return "«" + std::string(text) + "»"; }

SizeResult Error(std::string_view text) {
  return {std::nullopt, "неверный размер куска " + Quoted(text) +
                            ": нужно число байт, можно с единицей K, M, G, T или КБ, МБ, ГБ, ТБ "
                            "(степени 1024) или KB, MB, GB, TB (степени 1000), например 100M "
                            "или 1,5G"};
}

// Casting a double outside the int64 range is undefined, so the limits are tested first. The
// negated comparison also sends NaN to the maximum.
std::int64_t Clamped(double v) {
  if (!(v < kInt64Limit)) return std::numeric_limits<std::int64_t>::max();
  if (!(v > -kInt64Limit)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace

SizeResult ParseSize(std::string_view text, SizeReading reading) {
  const auto fallback = [&]() -> SizeResult {
    if (reading == SizeReading::kStrict) return Error(text);
    return {Clamped(RoundHalfEven(LeadingNumber(text))), {}};
  };
  std::size_t i = 0;
  while (i < text.size() && Blank(text[i])) ++i;
  const std::size_t start = i;
  while (i < text.size() && Digit(text[i])) ++i;
  if (i == start) return fallback();
  std::string number(text.substr(start, i - start));
  // A separator counts only with a digit after it; in "1.K" the dot stays unread, is no unit, and
  // leads to the fallback.
  if (i + 1 < text.size() && (text[i] == '.' || text[i] == ',') && Digit(text[i + 1])) {
    // std::from_chars accepts only a dot, so a comma is stored as one.
    number.push_back('.');
    ++i;
    while (i < text.size() && Digit(text[i])) number.push_back(text[i++]);
  }
  double factor = 1;
  if (i < text.size()) {
    const auto unit = UnitAt(text.substr(i));
    if (!unit) return fallback();
    factor = unit->first;
    i += unit->second;
    while (i < text.size() && Blank(text[i])) ++i;
    if (i != text.size()) return fallback();
  } else if (reading == SizeReading::kWindow) {
    // Without a unit the size box reads as it always has.
    return fallback();
  }
  // A whole number is read exactly: through a double the largest byte counts would round.
  if (number.find('.') == std::string::npos) {
    std::int64_t whole = 0;
    const auto f = static_cast<std::int64_t>(factor);
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), whole);
    // Dividing the maximum avoids overflowing the product: 8388607T passes, but 8388608T is
    // exactly 2^63 and goes on to the double path, which finds it too large.
    if (ec == std::errc() && whole <= std::numeric_limits<std::int64_t>::max() / f)
      return {whole * f, {}};
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return fallback();
  const double bytes = value * factor;
  // With a unit a fraction of a byte is rounded instead: "0.3K" is 307.2 and gives 307.
  if (reading == SizeReading::kStrict && factor == 1 && bytes != std::floor(bytes))
    return {std::nullopt, "неверный размер куска " + Quoted(text) + ": нужно целое число байт"};
  if (!(RoundHalfEven(bytes) < kInt64Limit)) {
    if (reading == SizeReading::kWindow) return {std::numeric_limits<std::int64_t>::max(), {}};
    return {std::nullopt, "размер куска " + Quoted(text) + " слишком велик"};
  }
  return {static_cast<std::int64_t>(RoundHalfEven(bytes)), {}};
}

}  // namespace velmo
