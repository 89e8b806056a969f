// What the status line and the title say while a split or a join runs.
#pragma once

#include <QString>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace velmo {

enum class WorkKind { kSplit, kJoin };

// Whole percent of `total`, rounded down so 100 means all bytes are through; 0 for no total.
int PercentDone(std::int64_t done, std::int64_t total);

// `Деление: 37% — 1,2 из 3,4 ГБ, осталось ≈ 0:42`; both sizes in the unit of the total, the
// time only when known and under 100 hours.
QString ProgressText(WorkKind kind, std::int64_t done, std::int64_t total,
                     std::optional<std::int64_t> seconds_left);

// `37% — Velmo  v1.1`.
QString TitleWithPercent(int percent, const QString& caption);

// The status line after a cancelled run: "Деление отменено." or "Склеивание отменено.".
QString CancelledText(WorkKind kind);

// The widest texts ProgressText can give, for fitting the window's font.
std::vector<QString> WidestProgressTexts();

// Estimates the time left from the speed over the last few seconds, so a disk that slows down
// shows in the estimate soon.
class TimeLeft {
 public:
  void Sample(std::int64_t now_ms, std::int64_t done);
  // nullopt until there is a second's worth of samples with some progress in it.
  std::optional<std::int64_t> Seconds(std::int64_t total) const;

 private:
  std::deque<std::pair<std::int64_t, std::int64_t>> samples_;  // (ms, bytes done)
};

}  // namespace velmo
