#include "size_grammar.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using velmo::ParseSize;
using velmo::SizeReading;

constexpr std::int64_t kKi = 1024, kMi = kKi * 1024, kGi = kMi * 1024, kTi = kGi * 1024;
constexpr std::int64_t kNone = -1;  // refused

// One table for both readings: where they agree, and the size box's old reading where the
// text is no size with a unit.
TEST(SizeGrammar, TheWindowAndTheCommandLineReadASizeAlike) {
  const struct {
    const char* text;
    std::int64_t strict;  // velmo-cli -b; kNone: refused
    std::int64_t window;  // the size box
  } cases[] = {
      {"1340000", 1340000, 1340000},
      {"100KB", 100000, 100000},
      {"100kB", 100000, 100000},
      {"100K", 100 * kKi, 100 * kKi},
      {"100k", 100 * kKi, 100 * kKi},
      {"1.5G", 3 * kGi / 2, 3 * kGi / 2},
      {"1,5M", 3 * kMi / 2, 3 * kMi / 2},
      {"700МБ", 700 * kMi, 700 * kMi},
      {"700мб", 700 * kMi, 700 * kMi},
      {"2Г", 2 * kGi, 2 * kGi},
      {"64Kб", 64 * kKi, 64 * kKi},
      {"2KiB", 2 * kKi, 2 * kKi},
      {"3M", 3 * kMi, 3 * kMi},
      {"1MB", 1000000, 1000000},
      {"2GB", 2000000000, 2000000000},
      {"1T", kTi, kTi},
      {"1TiB", kTi, kTi},
      {"1TB", 1000000000000, 1000000000000},
      {" 10K ", 10 * kKi, 10 * kKi},
      {"0.5K", 512, 512},
      // No size with a unit: the size box reads its leading number, as it always has.
      {"12abc", kNone, 12},
      {"100 M", kNone, 100},
      {"100Mx", kNone, 100},
      {"100MBB", kNone, 100},
      {"&H10M", kNone, 16},
      {"1E3K", kNone, 1000},
      {"M", kNone, 0},
      {"-5M", kNone, -5},
      {"", kNone, 0},
      // A number alone: whole bytes from the command line; the size box rounds half to even.
      {"2.5", kNone, 2},
      {"3.5", kNone, 4},
      {"1,5", kNone, 1},
      {"99.6", kNone, 100},
      {"0", 0, 0},
      {"1E400", kNone, std::numeric_limits<std::int64_t>::max()},
      {"9999999T", kNone, std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto strict = ParseSize(c.text, SizeReading::kStrict);
    if (c.strict == kNone) {
      EXPECT_FALSE(strict.bytes);
      EXPECT_NE(strict.error.find(std::string("«") + c.text + "»"), std::string::npos)
          << strict.error;
    } else {
      EXPECT_EQ(strict.bytes, c.strict);
    }
    const auto window = ParseSize(c.text, SizeReading::kWindow);
    EXPECT_EQ(window.bytes, c.window);
  }
}

TEST(SizeGrammar, TooLargeForSixtyFourBitsIsRefusedAsSuch) {
  const auto r = ParseSize("99999999999T", SizeReading::kStrict);
  EXPECT_FALSE(r.bytes);
  EXPECT_EQ(r.error, "размер куска «99999999999T» слишком велик");
}

}  // namespace
