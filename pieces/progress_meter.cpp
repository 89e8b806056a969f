#include "progress_meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace velmo {

namespace {

constexpr std::array<const char*, 5> kUnits = {"Б", "КБ", "МБ", "ГБ", "ТБ"};
constexpr std::int64_t kSpanMs = 5000;

}  // namespace

int PercentDone(std::int64_t done, std::int64_t total) {
  if (total <= 0 || done <= 0) return 0;
  if (done >= total) return 100;
  if (total <= std::numeric_limits<std::int64_t>::max() / 100)
    return static_cast<int>(done * 100 / total);
  // Totals of 92 PB and more: near enough, but never 100 before the end.
  return std::min(99, static_cast<int>(done / (total / 100)));
}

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
  return std::to_string(seconds / 3600) + " ч";
}

void ProgressMeter::Sample(std::int64_t now_ms, std::int64_t done) {
  samples_.emplace_back(now_ms, done);
  // Keep one sample at or before the span's start, so the span is covered whole.
  while (samples_.size() > 2 && samples_[1].first <= now_ms - kSpanMs) samples_.pop_front();
}

std::optional<double> ProgressMeter::Rate() const {
  if (samples_.size() < 2) return std::nullopt;
  const auto& [first_ms, first_done] = samples_.front();
  const auto& [last_ms, last_done] = samples_.back();
  const std::int64_t span_ms = last_ms - first_ms;
  const std::int64_t bytes = last_done - first_done;
  if (span_ms < 1000 || bytes <= 0) return std::nullopt;
  return static_cast<double>(bytes) * 1000.0 / static_cast<double>(span_ms);
}

std::optional<std::int64_t> ProgressMeter::SecondsLeft(std::int64_t total) const {
  const std::optional<double> rate = Rate();
  if (!rate) return std::nullopt;
  const double left = static_cast<double>(total - samples_.back().second) / *rate;
  return static_cast<std::int64_t>(std::ceil(left));
}

}  // namespace velmo
