/*
 * Runs IncFn and the NT_Func cutters over tables of inputs and expected texts. Paths are written
 * with backslashes and pass through P, inputs and expectations alike, so one table serves
 * whichever separator the platform has.
 */
#include "nt_func.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "code_page.h"
#include "inc_fn.h"

namespace {

// Paths written with "\" and turned into the platform separator.
std::string P(std::string s) {
  for (char& c : s)
    if (c == '\\') c = velmo::kSep;
  return s;
}

// IncFn changes its argument in place, so each row works on a copy. Three digits are a minimum
// width: "" and "0" both give "001", while "999" grows to "1000".
TEST(IncFn, AdvancesAndPads) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"001", "002"}, {"009", "010"}, {"099", "100"}, {"999", "1000"},
               {"0", "001"},   {"", "001"},    {"1", "002"},   {"41", "042"}};
  for (const auto& c : cases) {
    std::string fnum = c.in;
    IncFn(fnum);
    EXPECT_EQ(fnum, c.out) << "from " << c.in;
  }
}

TEST(NT_Func, CutsPathText) {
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
    EXPECT_EQ(NT_Func::GetFn(P(c.path)), P(c.fn)) << c.path;
    EXPECT_EQ(NT_Func::GetDir(P(c.path)), P(c.dir)) << c.path;
  }
}

// The cut goes by length and never looks for a dot: README loses "DME" and the letter before it.
// Exactly four characters leave an empty text; fewer must throw.
TEST(NT_Func, CutExtDropsFourCharacters) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{R"(C:\dir\movie.avi)", R"(C:\dir\movie)"},
               {R"(C:\dir\README)", R"(C:\dir\RE)"},
               {R"(C:\dir\archive.tar.gz)", R"(C:\dir\archive.ta)"},
               {"abcd", ""}};
  for (const auto& c : cases) EXPECT_EQ(NT_Func::CutExt(P(c.in)), P(c.out)) << c.in;
  for (const char* shorter : {"", "a", "abc"})
    EXPECT_THROW(NT_Func::CutExt(shorter), std::invalid_argument) << shorter;
}

}  // namespace
