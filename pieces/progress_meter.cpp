#include "progress_meter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmo {

namespace {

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
