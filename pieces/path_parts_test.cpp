#include "path_parts.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "piece_names.h"
#include "platform.h"

namespace {

// Paths written with "\" and turned into the platform separator.
std::string P(std::string s) {
  for (char& c : s)
    if (c == '\\') c = velmo::kSep;
  return s;
}

TEST(PieceNames, NumbersHaveThreeDigitsUpTo999) {
  const struct {
    int number;
    const char* name;
  } cases[] = {{1, "001.div"}, {2, "002.div"}, {10, "010.div"}, {99, "099.div"},
               {100, "100.div"}, {999, "999.div"}, {1000, "1000.div"}};
  for (const auto& c : cases) {
    EXPECT_EQ(velmo::PieceName(c.number), c.name);
    if (c.number <= velmo::kMaxPieces) {
      EXPECT_EQ(velmo::PieceNumber(c.name), c.number);
    }
  }
  for (const char* other : {"1.div", "0001.div", "01a.div", "001.DIV", "001.div.txt", "000.div"})
    EXPECT_EQ(velmo::PieceNumber(other), 0) << other;
}

TEST(PathText, CutsPathText) {
  const struct {
    const char* path;
    const char* fn;
    const char* dir;
  } cases[] = {
      {R"(C:\dir\movie.avi)", "movie.avi", R"(C:\dir)"},
      {R"(C:\dir\)", "", R"(C:\dir)"},
      {"movie.avi", "", ""},
      {R"(\movie.avi)", "movie.avi", ""},
      {R"(C:\movie.avi)", "movie.avi", "C:"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(velmo::NameInPath(P(c.path)), P(c.fn)) << c.path;
    EXPECT_EQ(velmo::FolderOfPath(P(c.path)), P(c.dir)) << c.path;
  }
}

TEST(PathText, WithoutLastFourDropsFourCharacters) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{R"(C:\dir\movie.avi)", R"(C:\dir\movie)"},
               {R"(C:\dir\README)", R"(C:\dir\RE)"},
               {R"(C:\dir\archive.tar.gz)", R"(C:\dir\archive.ta)"},
               {"abcd", ""}};
  for (const auto& c : cases) EXPECT_EQ(velmo::WithoutLastFour(P(c.in)), P(c.out)) << c.in;
  for (const char* shorter : {"", "a", "abc"})
    EXPECT_THROW(velmo::WithoutLastFour(shorter), std::invalid_argument) << shorter;
}

}  // namespace
