#include "progress_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmo {

namespace {

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }
QString Text(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

QString ProgressText(WorkKind kind, std::int64_t done, std::int64_t total,
                     std::optional<std::int64_t> seconds_left) {
  const int unit = UnitFor(total);
  QString text;
  if (kind == WorkKind::kRepairJoin || kind == WorkKind::kRepair) {
    // The longer words leave no room for the sizes at the window's font. A join that repairs
    // first counts the repair's bytes and the copy's in one total: the line names both.
    text =
        Text(kind == WorkKind::kRepairJoin ? "Восстановление и склеивание: " : "Восстановление: ") +
        QString::number(PercentDone(done, total)) + '%';
  } else {
    const char* head = kind == WorkKind::kSplit     ? "Деление: "
                       : kind == WorkKind::kJoin    ? "Склеивание: "
                       : kind == WorkKind::kProtect ? "Добавление: "
                                                    : "Проверка: ";
    text = Text(head) + QString::number(PercentDone(done, total)) + Text("% — ") +
           Text(InUnit(std::min(done, total), unit)) + Text(" из ") + Text(InUnit(total, unit)) +
           ' ' + Text(UnitName(unit));
  }
  if (seconds_left && *seconds_left >= 0 && *seconds_left < 100 * 3600)
    text += Text(", осталось ≈ ") + Text(DurationText(*seconds_left));
  return text;
}

QString TitleWithPercent(int percent, const QString& caption) {
  return QString::number(percent) + Text("% — ") + caption;
}

QString CancelledText(WorkKind kind) {
  switch (kind) {
    case WorkKind::kSplit:
      return Text("Деление отменено.");
    case WorkKind::kVerify:
      return Text("Проверка отменена.");
    case WorkKind::kRepair:
      return Text("Восстановление отменено.");
    case WorkKind::kProtect:
      return Text("Добавление кусков восстановления отменено.");
    default:
      return Text("Склеивание отменено.");
  }
}

std::vector<QString> WidestProgressTexts() {
  std::vector<QString> texts;
  for (WorkKind kind : {WorkKind::kSplit, WorkKind::kJoin, WorkKind::kRepairJoin, WorkKind::kVerify,
                        WorkKind::kRepair, WorkKind::kProtect}) {
    // Every unit up to the meter's largest.
    const int largest = UnitFor(std::numeric_limits<std::int64_t>::max());
    for (int unit = 0; unit <= largest; ++unit) {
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

}  // namespace velmo
