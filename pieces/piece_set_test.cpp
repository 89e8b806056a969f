#include "piece_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "file_error.h"
#include "test_dir.h"

namespace {

using velmo::testing::ReadFile;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;

TEST(InfoFile, HoldsOneLineEndingInCrLfAndReplacesALongerOne) {
  TestDir dir;
  WriteFile(dir.Path("fileinfo.inf"), std::string(100, 'x'));
  velmo::WriteInfoFile(dir.Path() + velmo::kSep, "фильм.avi");
  EXPECT_EQ(ReadFile(dir.Path("fileinfo.inf")), "фильм.avi\r\n");
}

TEST(InfoFile, ReadsTheFirstLineWithoutSpacesOrLineEnds) {
  const struct {
    const char* content;
    const char* name;
  } cases[] = {
      {"movie.avi\r\n", "movie.avi"},
      {"movie.avi\n", "movie.avi"},
      {"movie.avi\r", "movie.avi"},
      {"movie.avi", "movie.avi"},
      {"  movie.avi  \r\n", "movie.avi"},
      {"movie.avi\r\nsecond\r\n", "movie.avi"},
      {"\tname \r\n", "\tname"},
      {"", ""},
      {"   \r\n", ""},
      {"\r\nmovie.avi", ""},
  };
  for (const auto& c : cases) {
    TestDir dir;
    WriteFile(dir.Path("fileinfo.inf"), c.content);
    EXPECT_EQ(velmo::ReadInfoFile(dir.Path() + velmo::kSep), c.name) << c.content;
  }
}

TEST(InfoFile, MissingIsAFileError) {
  TestDir dir;
  EXPECT_THROW(velmo::ReadInfoFile(dir.Path() + velmo::kSep), velmo::FileError);
}

TEST(ListDivFiles, TakesEveryDivFileInNameOrderAndNothingElse) {
  TestDir dir;
  for (const char* name : {"002.div", "001.div", "notes.div", "010.div", "fileinfo.inf", "a.txt",
                           "x.DIV", "div", "003.div.bak"})
    WriteFile(dir.Path(name), "x");
  std::filesystem::create_directory(dir.Path("004.div"));
  EXPECT_THAT(velmo::ListDivFiles(dir.Path()),
              ::testing::ElementsAre("001.div", "002.div", "010.div", "notes.div"));
  EXPECT_TRUE(velmo::ListDivFiles(dir.Path("absent")).empty());
}

TEST(Record, IsWrittenAsXxh128sumWritesItAndReadBack) {
  TestDir dir;
  WriteFile(dir.Path("001.div"), "abc");
  WriteFile(dir.Path("002.div"), "");
  velmo::Hash128 abc, empty;
  ASSERT_TRUE(velmo::Hash128::FromHex("06b05ab6733a618578af5f94892f3950", abc));
  ASSERT_TRUE(velmo::Hash128::FromHex("99aa06d3014798d86001c324468d497f", empty));
  const std::vector<velmo::RecordEntry> entries = {{"001.div", abc}, {"002.div", empty}};
  velmo::WriteRecord(dir.Path() + velmo::kSep, entries);
  EXPECT_EQ(ReadFile(dir.Path("fileinfo.xxh128")),
            "06b05ab6733a618578af5f94892f3950  001.div\n"
            "99aa06d3014798d86001c324468d497f  002.div\n");
  EXPECT_EQ(velmo::ReadRecord(dir.Path() + velmo::kSep), entries);
  // The set checks without Velmo, where the tool is installed.
  if (std::system("command -v xxh128sum >/dev/null 2>&1") == 0) {
    EXPECT_EQ(
        std::system(("cd '" + dir.Path() + "' && xxh128sum --quiet -c fileinfo.xxh128").c_str()),
        0);
  }
}

TEST(Record, ALineNotOfTheFormatIsAFailureAndNoRecordIsNone) {
  TestDir dir;
  const std::string folder = dir.Path() + velmo::kSep;
  EXPECT_EQ(velmo::ReadRecord(folder), std::nullopt);
  const std::string hash = "06b05ab6733a618578af5f94892f3950";
  for (const std::string& bad :
       {std::string(""), hash + " 001.div\n", hash + "  \n", hash.substr(1) + "  001.div\n",
        hash + "  ../001.div\n", hash + "  001.div\n\n"}) {
    WriteFile(dir.Path("fileinfo.xxh128"), bad);
    EXPECT_THROW(velmo::ReadRecord(folder), velmo::FileError) << bad;
  }
  WriteFile(dir.Path("fileinfo.xxh128"), hash + " *001.div\r\n");
  EXPECT_EQ(velmo::ReadRecord(folder)->at(0).name, "001.div");
}

TEST(Structure, FindsTheFirstThingThatBreaksASet) {
  using P = std::vector<velmo::PieceFile>;
  const struct {
    P pieces;
    const char* path;  // nullptr: sound
  } cases[] = {
      {{{"001.div", 5}, {"002.div", 5}, {"003.div", 2}}, nullptr},
      {{{"001.div", 5}, {"002.div", 5}}, nullptr},
      {{{"001.div", 5}, {"003.div", 5}}, "002.div"},
      {{{"002.div", 5}, {"003.div", 5}}, "001.div"},
      {{{"001.div", 5}, {"002.div", 4}, {"003.div", 4}}, "002.div"},
      {{{"001.div", 5}, {"002.div", 6}}, "002.div"},
      {{{"001.div", 5}, {"002.div", 0}}, "002.div"},
      {{{"001.div", 5}, {"002.div", 5}, {"notes.div", 1}}, "notes.div"},
      {{{"0001.div", 5}, {"002.div", 5}}, "0001.div"},
  };
  for (const auto& c : cases) {
    const auto problem = velmo::CheckStructure("/set/", c.pieces);
    if (c.path == nullptr) {
      EXPECT_FALSE(problem) << problem->path;
    } else {
      ASSERT_TRUE(problem) << c.path;
      EXPECT_EQ(problem->path, std::string("/set/") + c.path);
    }
  }
}

}  // namespace
