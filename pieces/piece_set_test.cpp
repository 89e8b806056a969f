#include "piece_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
