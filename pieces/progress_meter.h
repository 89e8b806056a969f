// How far a long run is, for every front end: the percent and the time left from the recent
// rate (sizes and durations are written as size_text.h writes them).
//
//   ProgressMeter meter;
//   meter.Sample(ms_since_start, done);
//   PercentDone(done, total);  *meter.SecondsLeft(total)  // -> "37%", DurationText(...)
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "size_text.h"

namespace velmo {

// Whole percent of `total`, rounded down so 100 means all bytes are through; 0 for no total.
int PercentDone(std::int64_t done, std::int64_t total);

// Estimates the time left from the speed over the last few seconds, so a disk that slows down
// shows in the estimate soon.
class ProgressMeter {
 public:
  void Sample(std::int64_t now_ms, std::int64_t done);
  // nullopt until there is a second's worth of samples with some progress in it.
  std::optional<std::int64_t> SecondsLeft(std::int64_t total) const;
  // Bytes a second over the same span; nullopt as above.
  std::optional<double> Rate() const;

 private:
  std::deque<std::pair<std::int64_t, std::int64_t>> samples_;  // (ms, bytes done)
};

}  // namespace velmo
