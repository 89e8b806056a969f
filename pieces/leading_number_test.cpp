/*
 * Checks number reading and rounding against tables of inputs and exact expected values. Each
 * failing row reports its own input and the loop goes on, so one run shows every bad row. The
 * locale test changes a setting of the whole process and puts it back before it ends.
 */
#include "leading_number.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

TEST(LeadingNumber, ReadsTheNumberATextStartsWith) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"1340000", 1340000},
      {"", 0},
      {"abc", 0},
      {"x12", 0},
      {"12abc", 12},
      {"2.5", 2.5},
      {".5", 0.5},
      {"5.", 5},
      {".", 0},
      {"1.2.3", 1.2},
      {"1,5", 1},  // the comma is never a decimal point
      {"  42", 42},
      {"1 2 3", 123},
      {"\t1\n0", 10},
      {"1 e 3", 1000},
      {"1E3", 1000},
      {"1e3", 1000},
      {"1D3", 1000},
      {"2.5E-1", 0.25},
      {"1E+2", 100},
      {"1E", 1},
      {"1E+", 1},
      {"-5", -5},
      {"+7", 7},
      {"- 3", -3},
      {"-", 0},
      {"&HFF", 255},
      {"&hff", 255},
      {"&H1G", 1},
      {"&O17", 15},
      {"&o78", 7},
      {"&H", 0},
      {"&X1", 0},
      {"1E400", inf},
      {"-1E400", -inf},
      {"1E-400", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(velmo::LeadingNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(LeadingNumber, IgnoresTheLocaleDecimalComma) {
  // Where a locale with a decimal comma exists, "." must still be the point.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // A later setlocale call may overwrite the string it returned earlier, so the name is copied
  // before the locale changes.
  const std::string saved = old ? old : "C";
  // The C runtime of Windows names its locales in its own way.
  if (!std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.UTF-8") &&
      !std::setlocale(LC_NUMERIC, "Russian_Russia.1251"))
    GTEST_SKIP() << "no locale with a decimal comma installed";
  // EXPECT, not ASSERT: a failure must still reach the line that restores the locale.
  EXPECT_EQ(velmo::LeadingNumber("2.5"), 2.5);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// Ties fall both ways: 1.5 goes up to 2 and 2.5 down to 2. For -0.5 the floor -1 is odd, so the
// result is zero, and -0 compares equal to 0.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
  const struct {
    double in;
    double out;
  } cases[] = {{0.4, 0},    {0.5, 0},   {0.6, 1},   {1.5, 2},   {2.5, 2},      {3.5, 4},
               {99.6, 100}, {-0.5, -0}, {-1.5, -2}, {-2.5, -2}, {1e300, 1e300}};
  for (const auto& c : cases) EXPECT_EQ(velmo::RoundHalfEven(c.in), c.out) << c.in;
  EXPECT_TRUE(std::isinf(velmo::RoundHalfEven(std::numeric_limits<double>::infinity())));
}

}  // namespace
