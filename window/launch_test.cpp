/*
 * Checks how argument lists are read, table by table: those that open the window or print
 * something, those refused with an exact error text, and the first line of the help.
 */
#include "launch.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(Launch, ReadsHelpVersionAndOnePath) {
  // "--" lets a path begin with a dash, and a lone "-" is a path too.
  const struct {
    std::vector<std::string> args;
    Launch::Kind kind;
    std::string path;
  } cases[] = {
      {{}, Launch::Kind::kWindow, ""},
      {{"--help"}, Launch::Kind::kHelp, ""},
      {{"-h"}, Launch::Kind::kHelp, ""},
      {{"--version"}, Launch::Kind::kVersion, ""},
      {{"film.avi"}, Launch::Kind::kWindow, "film.avi"},
      {{"/media/stick/film_vlm"}, Launch::Kind::kWindow, "/media/stick/film_vlm"},
      {{"--", "-odd name"}, Launch::Kind::kWindow, "-odd name"},
      {{"-"}, Launch::Kind::kWindow, "-"},
  };
  for (const auto& c : cases) {
    const Launch launch = ReadLaunch(c.args);
    EXPECT_EQ(launch.kind, c.kind) << ::testing::PrintToString(c.args);
    EXPECT_EQ(launch.path, c.path) << ::testing::PrintToString(c.args);
  }
}

TEST(Launch, AWrongCallSaysWhatIsWrong) {
  // The second case shows that an option is still recognized after a path; the third, that the
  // error counts the paths and quotes each.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--frob"}, "Неизвестный ключ «--frob». Использование: velmo [ФАЙЛ | КАТАЛОГ]"},
      {{"a.bin", "-x"}, "Неизвестный ключ «-x». Использование: velmo [ФАЙЛ | КАТАЛОГ]"},
      {{"a.bin", "b.bin"}, "Velmo открывает один файл или каталог, а указано 2: «a.bin», «b.bin»."},
  };
  for (const auto& c : cases) {
    const Launch launch = ReadLaunch(c.args);
    EXPECT_EQ(launch.kind, Launch::Kind::kWrong) << ::testing::PrintToString(c.args);
    EXPECT_EQ(launch.error, c.error);
  }
}

TEST(Launch, HelpNamesFileAndFolder) {
  // rfind with position 0 can match just at the start, so this tests the prefix.
  EXPECT_EQ(std::string(LaunchHelp()).rfind("Использование: velmo [ФАЙЛ | КАТАЛОГ]\n", 0), 0u);
}

}  // namespace
}  // namespace velmo
