/*
 * Checks the size parser through two tables: accepted texts with their byte counts, and refused
 * texts with a fragment of the message each must give.
 */
#include "byte_size.h"

#include <gtest/gtest.h>

namespace {

// The last two rows sit on the upper limit: 2^63 - 1 itself, and 8388607T, the largest whole
// number of T below it.
TEST(ParseByteSize, TakesGnuSplitUnits) {
  const struct {
    const char* text;
    std::int64_t bytes;
  } cases[] = {
      {"0", 0},
      {"1340000", 1340000},
      {"007", 7},
      {"1K", 1024},
      {"1k", 1024},
      {"1KiB", 1024},
      {"1KB", 1000},
      {"1kB", 1000},
      {"3M", 3 << 20},
      {"3m", 3 << 20},
      {"3MB", 3000000},
      {"2G", 2LL << 30},
      {"2GB", 2000000000},
      {"1T", 1LL << 40},
      {"1TB", 1000000000000},
      {"9223372036854775807", 9223372036854775807},
      {"8388607T", 8388607LL << 40},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(velmo::ParseByteSize(c.text, error), c.bytes) << c.text << ": " << error;
  }
}

TEST(ParseByteSize, SaysWhatIsWrong) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "нужно целое число"},
      {"K", "нужно целое число"},
      {"1.5M", "нужно целое число"},
      {"1,5M", "нужно целое число"},
      {"-5", "нужно целое число"},
      {"+5", "нужно целое число"},
      {" 5", "нужно целое число"},
      {"5 ", "нужно целое число"},
      {"5X", "нужно целое число"},
      {"5mb", "нужно целое число"},
      {"5P", "нужно целое число"},
      {"5b", "нужно целое число"},
      {"9223372036854775808", "слишком велик"},
      {"99999999999999999999999", "слишком велик"},
      {"8388608T", "слишком велик"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(velmo::ParseByteSize(c.text, error), std::nullopt) << c.text;
    // The fragment tells the two refusals apart: text that is no size, and a size too large to
    // hold.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    // The message has to quote the text unchanged; for the empty text that is a bare pair of
    // quotation marks.
    EXPECT_NE(error.find(std::string("«") + c.text + "»"), std::string::npos) << error;
  }
}

}  // namespace
