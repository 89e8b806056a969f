/*
 * Tests ParseCommandLine from the outside, by passing it argument lists and looking at which side
 * of the variant comes back. Two tables run piece sizes through `split -b`, one for sizes that are
 * read and one for sizes that are refused, and a last test covers words that begin with a slash.
 */
#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// `velmo-cli split -b TEXT f`, read.
std::variant<velmo::Command, velmo::UsageError> SplitWithSize(const std::string& text) {
  // The file name "f" is there so that the size is the only thing that can be refused. The array
  // borrows text's characters, which live until the call returns.
  const std::vector<const char*> argv = {"velmo-cli", "split", "-b", text.c_str(), "f"};
  return velmo::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

// 8388607T is the largest whole number of T that fits: 8388608 × 2^40 is 2^63, one past the int64
// maximum. Cyrillic МБ counts in 1024s, unlike Latin MB.
TEST(CommandLine, PieceSizesTakeGnuSplitUnitsAndDecimals) {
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
      // One grammar with the window's size box: decimals with a point or a comma, blanks.
      {"1.5M", 3 << 19},
      {"1,5M", 3 << 19},
      {" 5", 5},
      {"700МБ", 700LL << 20},
  };
  for (const auto& c : cases) {
    const auto parsed = SplitWithSize(c.text);
    const auto* command = std::get_if<velmo::Command>(&parsed);
    // The message after << is evaluated only on failure; on success std::get<UsageError> would
    // throw, since the variant holds a Command.
    ASSERT_NE(command, nullptr) << c.text << ": " << std::get<velmo::UsageError>(parsed).message;
    EXPECT_EQ(command->piece_size, c.bytes) << c.text;
  }
}

// "-5" must reach the size grammar as the value of -b, not be taken for an option.
TEST(CommandLine, AWrongPieceSizeSaysWhatIsWrong) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "неверный размер куска"},
      {"K", "неверный размер куска"},
      {"1.5", "нужно целое число байт"},
      {"-5", "неверный размер куска"},
      {"+5", "неверный размер куска"},
      {"5 ", "неверный размер куска"},
      {"5 K", "неверный размер куска"},
      {"5X", "неверный размер куска"},
      {"5mb", "неверный размер куска"},
      {"5P", "неверный размер куска"},
      {"5b", "неверный размер куска"},
      {"12abc", "неверный размер куска"},
      {"9223372036854775808", "слишком велик"},
      {"99999999999999999999999", "слишком велик"},
      {"8388608T", "слишком велик"},
  };
  for (const auto& c : cases) {
    const auto parsed = SplitWithSize(c.text);
    const auto* error = std::get_if<velmo::UsageError>(&parsed);
    ASSERT_NE(error, nullptr) << c.text;
    EXPECT_NE(error->message.find(c.error), std::string::npos) << c.text << ": " << error->message;
    // The refused text must be quoted exactly as typed, blanks included: "5 " appears as «5 ».
    EXPECT_NE(error->message.find(std::string("«") + c.text + "»"), std::string::npos)
        << error->message;
  }
}

// "/" starts no option, on Windows either: "/b" is a path.
TEST(CommandLine, AWordWithASlashIsAPathOnEverySystem) {
  for (const char* path : {"/b", "/o", "/help", "/film.mkv"}) {
    // "/b", "/o" and "/help" match real option names of split, so reading them as options would
    // give an error or the help task instead of a path.
    const std::vector<const char*> argv = {"velmo-cli", "split", path};
    const auto parsed = velmo::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
    const auto* command = std::get_if<velmo::Command>(&parsed);
    ASSERT_NE(command, nullptr) << path;
    EXPECT_EQ(command->task, velmo::Task::kSplit) << path;
    EXPECT_EQ(command->path, path);
  }
}

}  // namespace
