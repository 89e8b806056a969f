#include "progress_text.h"

#include <gtest/gtest.h>

#include <limits>

#include "window_fakes.h"

namespace velmo {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

constexpr std::int64_t kKiB = 1024, kMiB = kKiB << 10, kGiB = kMiB << 10, kTiB = kGiB << 10;

TEST(ProgressTextTest, Texts) {
  struct Case {
    WorkKind kind;
    std::int64_t done, total;
    std::optional<std::int64_t> seconds;
    const char* text;
  };
  const Case cases[] = {
      {WorkKind::kSplit, 1288490189, 3650722202, 42,
       "Деление: 35% — 1,2 из 3,4 ГБ, осталось ≈ 0:42"},
      {WorkKind::kJoin, 0, 3 * kMiB, std::nullopt, "Склеивание: 0% — 0,0 из 3,0 МБ"},
      {WorkKind::kSplit, 500, 900, 0, "Деление: 55% — 500 из 900 Б, осталось ≈ 0:00"},
      // A total that would show as 1000 or more takes the next unit.
      {WorkKind::kSplit, 10 * kKiB, 1000 * kKiB, 61,
       "Деление: 1% — 0,0 из 1,0 МБ, осталось ≈ 1:01"},
      {WorkKind::kSplit, 999, 1000, 3600, "Деление: 99% — 1,0 из 1,0 КБ, осталось ≈ 1:00:00"},
      {WorkKind::kJoin, 2 * kTiB, 4 * kTiB, 10 * 3600 + 59,
       "Склеивание: 50% — 2,0 из 4,0 ТБ, осталось ≈ 10 ч"},
      {WorkKind::kJoin, kGiB, 2 * kGiB, 100 * 3600, "Склеивание: 50% — 1,0 из 2,0 ГБ"},
      {WorkKind::kSplit, 2 * kGiB, 2 * kGiB, 0, "Деление: 100% — 2,0 из 2,0 ГБ, осталось ≈ 0:00"},
      // A join that rebuilds lost pieces first says so, and that it joins after: one
      // percentage of the bytes of both.
      {WorkKind::kRepairJoin, kMiB, 4 * kMiB, 5,
       "Восстановление и склеивание: 25%, осталось ≈ 0:05"},
      {WorkKind::kVerify, kMiB, 4 * kMiB, 5, "Проверка: 25% — 1,0 из 4,0 МБ, осталось ≈ 0:05"},
      {WorkKind::kRepair, kMiB, 4 * kMiB, std::nullopt, "Восстановление: 25%"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProgressText(c.kind, c.done, c.total, c.seconds), Q(c.text)) << c.text;
  EXPECT_EQ(TitleWithPercent(37, Q("Velmo  v1.1")), Q("37% — Velmo  v1.1"));
  EXPECT_EQ(CancelledText(WorkKind::kSplit), Q("Деление отменено."));
  EXPECT_EQ(CancelledText(WorkKind::kJoin), Q("Склеивание отменено."));
  EXPECT_EQ(CancelledText(WorkKind::kVerify), Q("Проверка отменена."));
  EXPECT_EQ(CancelledText(WorkKind::kRepair), Q("Восстановление отменено."));
}

TEST(ProgressTextTest, PercentIsWholeAndReaches100OnlyAtTheEnd) {
  EXPECT_EQ(PercentDone(0, 0), 0);
  EXPECT_EQ(PercentDone(999, 1000), 99);
  EXPECT_EQ(PercentDone(1000, 1000), 100);
  const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(PercentDone(huge - 1, huge), 99);
  EXPECT_EQ(PercentDone(huge / 2, huge), 50);
}

// The estimate follows the speed of the last few seconds, and waits for a second of it.
TEST(ProgressTextTest, TheMeterFollowsTheRecentSpeed) {
  ProgressMeter left;
  EXPECT_EQ(left.SecondsLeft(100), std::nullopt);
  left.Sample(0, 0);
  left.Sample(500, 50);
  EXPECT_EQ(left.SecondsLeft(1000), std::nullopt) << "half a second is too little";
  left.Sample(1000, 100);  // 100 bytes a second
  EXPECT_EQ(left.SecondsLeft(1000), 9);
  // Ten seconds on at a tenth of the speed: the old fast seconds have left the window.
  for (int t = 2; t <= 11; ++t) left.Sample(t * 1000, 100 + (t - 1) * 10);
  EXPECT_EQ(left.SecondsLeft(1000), 80);  // 800 bytes left at 10 a second
  left.Sample(12000, 200);
  left.Sample(13000, 200);
  EXPECT_NE(left.SecondsLeft(1000), std::nullopt) << "a pause slows the estimate, it stays";
}

}  // namespace
}  // namespace velmo
