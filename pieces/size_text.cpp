/*
 * Formats byte counts and durations for display. SizeText has UnitFor pick a unit by trial
 * formatting with InUnit, then prints the number in that unit with its name. The unit index
 * doubles as the power of 1024 and the position in kUnits.
 */
#include "size_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace velmo {

namespace {

constexpr std::array<const char*, 5> kUnits = {"Б", "КБ", "МБ", "ГБ", "ТБ"};

}  // namespace

std::string InUnit(std::int64_t bytes, int unit) {
  if (unit == 0) return std::to_string(bytes);
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / std::pow(1024.0, unit));
  std::string s = text;
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

int UnitFor(std::int64_t total) {
  int unit = 0;
  while (unit + 1 < static_cast<int>(kUnits.size())) {
    const std::string shown = InUnit(total, unit);
    // Judging the rounded text, not the value, keeps "1000,0" from appearing: 1023960 bytes are
    // 999,96 КБ, which would round to that, so they show as "1,0 МБ".
    if (shown.substr(0, shown.find(',')).size() <= 3) break;
    ++unit;
  }
  return unit;
}

const char* UnitName(int unit) { return kUnits[static_cast<std::size_t>(unit)]; }

std::string SizeText(std::int64_t bytes) {
  const int unit = UnitFor(bytes);
  return InUnit(bytes, unit) + " " + UnitName(unit);
}

std::string DurationText(std::int64_t seconds) {
  const auto two = [](std::int64_t n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(n));
    return std::string(text);
  };
  if (seconds < 3600) return std::to_string(seconds / 60) + ":" + two(seconds % 60);
  if (seconds < 10 * 3600)
    return std::to_string(seconds / 3600) + ":" + two(seconds / 60 % 60) + ":" + two(seconds % 60);
  // From ten hours on, minutes are dropped, not rounded: 35999 gives "9:59:59" and 36000 gives "10
  // ч".
  return std::to_string(seconds / 3600) + " ч";
}

}  // namespace velmo
