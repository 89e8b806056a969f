#include "progress_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace velmo {

namespace {

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

constexpr std::array<const char*, 5> kUnits = {"Б", "КБ", "МБ", "ГБ", "ТБ"};

// `value` bytes in `unit` (a power of 1024), one decimal with a comma; bytes are whole.
QString InUnit(std::int64_t value, int unit) {
  if (unit == 0) return QString::number(value);
  const double scaled = static_cast<double>(value) / std::pow(1024.0, unit);
  return QString::number(scaled, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

// The unit in which `total` shows as less than 1000, so the number stays short.
int UnitFor(std::int64_t total) {
  int unit = 0;
  while (unit + 1 < static_cast<int>(kUnits.size()) &&
         InUnit(total, unit).section(QLatin1Char(','), 0, 0).size() > 3)
    ++unit;
  return unit;
}

QString Duration(std::int64_t seconds) {
  const auto two = [](std::int64_t n) { return QString::number(n).rightJustified(2, '0'); };
  if (seconds < 3600) return QString::number(seconds / 60) + ':' + two(seconds % 60);
  if (seconds < 10 * 3600)
    return QString::number(seconds / 3600) + ':' + two(seconds / 60 % 60) + ':' + two(seconds % 60);
  return QString::number(seconds / 3600) + Text(" ч");
}

constexpr std::int64_t kWindowMs = 5000;

}  // namespace

int PercentDone(std::int64_t done, std::int64_t total) {
  if (total <= 0 || done <= 0) return 0;
  if (done >= total) return 100;
  if (total <= std::numeric_limits<std::int64_t>::max() / 100)
    return static_cast<int>(done * 100 / total);
  // Totals of 92 PB and more: near enough, but never 100 before the end.
  return std::min(99, static_cast<int>(done / (total / 100)));
}

QString ProgressText(WorkKind kind, std::int64_t done, std::int64_t total,
                     std::optional<std::int64_t> seconds_left) {
  const int unit = UnitFor(total);
  QString text = Text(kind == WorkKind::kSplit ? "Деление: " : "Склеивание: ") +
                 QString::number(PercentDone(done, total)) + Text("% — ") +
                 InUnit(std::min(done, total), unit) + Text(" из ") + InUnit(total, unit) + ' ' +
                 Text(kUnits[unit]);
  if (seconds_left && *seconds_left >= 0 && *seconds_left < 100 * 3600)
    text += Text(", осталось ≈ ") + Duration(*seconds_left);
  return text;
}

QString TitleWithPercent(int percent, const QString& caption) {
  return QString::number(percent) + Text("% — ") + caption;
}

QString CancelledText(WorkKind kind) {
  return Text(kind == WorkKind::kSplit ? "Деление отменено." : "Склеивание отменено.");
}

std::vector<QString> WidestProgressTexts() {
  std::vector<QString> texts;
  for (WorkKind kind : {WorkKind::kSplit, WorkKind::kJoin}) {
    for (int unit = 0; unit < static_cast<int>(kUnits.size()); ++unit) {
      // The largest total still shown in this unit, with every digit in use.
      const std::int64_t total =
          unit == 0 ? 999 : static_cast<std::int64_t>(999.94 * std::pow(1024.0, unit));
      for (std::int64_t seconds : {std::int64_t{10 * 3600 - 1}, std::int64_t{100 * 3600 - 1}})
        texts.push_back(ProgressText(kind, total - 1, total, seconds));
      texts.push_back(ProgressText(kind, total, total, 0));
    }
  }
  return texts;
}

void TimeLeft::Sample(std::int64_t now_ms, std::int64_t done) {
  samples_.emplace_back(now_ms, done);
  // Keep one sample at or before the window's start, so the span covers the whole window.
  while (samples_.size() > 2 && samples_[1].first <= now_ms - kWindowMs) samples_.pop_front();
}

std::optional<std::int64_t> TimeLeft::Seconds(std::int64_t total) const {
  if (samples_.size() < 2) return std::nullopt;
  const auto& [first_ms, first_done] = samples_.front();
  const auto& [last_ms, last_done] = samples_.back();
  const std::int64_t span_ms = last_ms - first_ms;
  const std::int64_t bytes = last_done - first_done;
  if (span_ms < 1000 || bytes <= 0) return std::nullopt;
  const double left_ms = static_cast<double>(total - last_done) * span_ms / bytes;
  return static_cast<std::int64_t>(std::ceil(left_ms / 1000.0));
}

}  // namespace velmo
