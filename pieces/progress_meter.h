// How far a long run is, for every front end: the percent, sizes in the window's units and the
// time left from the recent rate.
//
//   ProgressMeter meter;
//   meter.Sample(ms_since_start, done);
//   "37% — " + SizeText(done, total) + ", осталось ≈ " + DurationText(*meter.SecondsLeft(total))
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

namespace velmo {

// Whole percent of `total`, rounded down so 100 means all bytes are through; 0 for no total.
int PercentDone(std::int64_t done, std::int64_t total);

// The unit in which `total` bytes show as less than 1000: 0 bytes, 1 КБ, 2 МБ, 3 ГБ, 4 ТБ.
int UnitFor(std::int64_t total);
// `bytes` in `unit` (powers of 1024), one decimal with a comma; bytes are whole.
std::string InUnit(std::int64_t bytes, int unit);
// The unit's name: "Б", "КБ", "МБ", "ГБ", "ТБ".
const char* UnitName(int unit);
// "3,4 ГБ": `bytes` in its own unit.
std::string SizeText(std::int64_t bytes);
// "0:42", "1:02:03", "12 ч".
std::string DurationText(std::int64_t seconds);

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
