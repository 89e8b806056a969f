/*
 * Strips blanks from a text, then reads its front either as hexadecimal or octal digits after "&"
 * or as a decimal number. Decimal text is scanned by hand into a canonical string, so the scan
 * decides where the number ends and std::from_chars only converts. RoundHalfEven is separate and
 * shares nothing with the reading.
 */
#include "leading_number.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace velmo {

namespace {

// A carriage return is not in the list, so it ends a number.
bool Skipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// 99 lies above both radices in use, so a character that is no digit stops RadixNumber.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Summing in a double means long input loses precision instead of wrapping. "1G" in radix 16 stops
// at G and gives 1; no digits give 0.
double RadixNumber(std::string_view digits, int radix) {
  double value = 0;
  for (char c : digits) {
    const int d = DigitValue(c);
    if (d >= radix) break;
    value = value * radix + d;
  }
  return value;
}

}  // namespace

double LeadingNumber(std::string_view text) {
  // Blanks inside the number do not end it, so drop them all first.
  std::string s;
  s.reserve(text.size());
  for (char c : text)
    if (!Skipped(c)) s.push_back(c);

  // The marker must come first: "-&HFF" goes to the decimal scan, finds no digit and gives 0.
  if (s.size() >= 2 && s[0] == '&') {
    const char kind = s[1];
    const std::string_view digits = std::string_view(s).substr(2);
    if (kind == 'H' || kind == 'h') return RadixNumber(digits, 16);
    if (kind == 'O' || kind == 'o') return RadixNumber(digits, 8);
    return 0;
  }

  // Copy the longest leading number into a canonical form from_chars takes: from_chars is
  // locale-independent, so "." is the decimal point everywhere.
  std::string canon;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    // from_chars accepts a leading minus but no plus, so a plus is only stepped over.
    if (s[i] == '-') canon.push_back('-');
    ++i;
  }
  std::size_t mantissa_digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    canon.push_back(s[i++]);
    ++mantissa_digits;
  }
  if (i < s.size() && s[i] == '.') {
    canon.push_back('.');
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      canon.push_back(s[i++]);
      ++mantissa_digits;
    }
  }
  if (mantissa_digits == 0) return 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    // The exponent is gathered aside and joined on only once it has a digit, so "1E+" still reads
    // as 1.
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent.push_back(s[j++]);
    std::size_t exponent_digits = 0;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
      exponent.push_back(s[j++]);
      ++exponent_digits;
    }
    if (exponent_digits > 0) canon += exponent;
  }

  double value = 0;
  const char* first = canon.data();
  const char* last = canon.data() + canon.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  // from_chars leaves value untouched on this error, so the result is chosen here.
  if (ec == std::errc::result_out_of_range) {
    // Tiny magnitudes are 0; huge ones are infinite.
    const bool negative = canon[0] == '-';
    const auto e = canon.find('e');
    const bool huge = e != std::string::npos && canon[e + 1] != '-';
    const double inf = std::numeric_limits<double>::infinity();
    return huge ? (negative ? -inf : inf) : (negative ? -0.0 : 0.0);
  }
  (void)end;
  return value;
}

double RoundHalfEven(double v) {
  if (!std::isfinite(v)) return v;
  // Flooring keeps diff in [0, 1) for negatives too: -2.5 has floor -3 and diff 0.5, and -3 is
  // odd, so the result is -2.
  const double floor = std::floor(v);
  const double diff = v - floor;
  if (diff < 0.5) return floor;
  if (diff > 0.5) return floor + 1;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

}  // namespace velmo
