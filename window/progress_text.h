// What the status line and the title say while a split or a join runs, from the one progress
// meter (progress_meter.h) that velmo-cli's line uses as well.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "progress_meter.h"

namespace velmo {

// kRepairJoin: a join that first rebuilds lost pieces from the recovery files, then copies;
// only what the status line says differs from a join (`Восстановление и склеивание: 37%,
// осталось ≈ 0:42`, one percentage over both). kVerify checks a set ("Проверить"), kRepair
// rebuilds it without joining ("Восстановить"), kProtect adds recovery pieces to it ("Добавить").
enum class WorkKind { kSplit, kJoin, kRepairJoin, kVerify, kRepair, kProtect };

// `Деление: 37% — 1,2 из 3,4 ГБ, осталось ≈ 0:42`; both sizes in the unit of the total, the
// time only when known and under 100 hours.
QString ProgressText(WorkKind kind, std::int64_t done, std::int64_t total,
                     std::optional<std::int64_t> seconds_left);

// `37% — Velmo  v1.1`.
QString TitleWithPercent(int percent, const QString& caption);

// The status line after a cancelled run: "Деление отменено.", "Склеивание отменено.", …
QString CancelledText(WorkKind kind);

// The widest texts ProgressText can give, for fitting the window's font.
std::vector<QString> WidestProgressTexts();

}  // namespace velmo
