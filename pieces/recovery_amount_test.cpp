#include "recovery_amount.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using velmo::ParseRecoveryAmount;
using velmo::RecoveryReading;

TEST(RecoveryAmount, ACountOrAShareForTheFieldAndTheCommandLine) {
  const struct {
    const char* text;
    int pieces, percent;  // -1: refused
    int field_pieces, field_percent;
  } cases[] = {
      {"3", 3, 0, 3, 0},          {"10%", 0, 10, 0, 10},     {" 7 ", 7, 0, 7, 0},
      {"100%", 0, 100, 0, 100},   {"32768", 32768, 0, 32768, 0},
      {"0", -1, -1, 0, 0},        {"0%", -1, -1, 0, 0},      {"", -1, -1, 0, 0},
      {"32769", -1, -1, -1, -1},  {"101%", -1, -1, -1, -1},  {"-1", -1, -1, -1, -1},
      {"10 %", -1, -1, -1, -1},   {"3x", -1, -1, -1, -1},    {"%", -1, -1, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (const RecoveryReading reading : {RecoveryReading::kStrict, RecoveryReading::kField}) {
      const bool field = reading == RecoveryReading::kField;
      const int pieces = field ? c.field_pieces : c.pieces;
      const int percent = field ? c.field_percent : c.percent;
      const velmo::RecoveryResult r = ParseRecoveryAmount(c.text, reading);
      if (pieces < 0) {
        EXPECT_FALSE(r.amount.has_value());
        EXPECT_THAT(r.error, ::testing::HasSubstr(std::string("«") + c.text + "»"));
      } else {
        ASSERT_TRUE(r.amount.has_value()) << r.error;
        EXPECT_EQ(r.amount->pieces, pieces);
        EXPECT_EQ(r.amount->percent, percent);
      }
    }
  }
}

}  // namespace
