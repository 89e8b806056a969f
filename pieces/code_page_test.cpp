/*
 * Checks that recorded names come out as UTF-8, whether they were stored in UTF-8 or in
 * Windows-1251.
 */
#include "code_page.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage, NamesFromInfoFilesComeBackAsUtf8) {
  const struct {
    std::string bytes;
    std::string name;
  } cases[] = {
      {"movie.avi", "movie.avi"},
      {"Отпуск.avi", "Отпуск.avi"},                    // already UTF-8
      {"\xCE\xF2\xEF\xF3\xF1\xEA.avi", "Отпуск.avi"},  // Windows-1251
      {"\xB8\xEB\xEA\xE0 \xA8", "ёлка Ё"},
      {"\xB9 5 \x96 \xAB\xE4\xE0\xBB", "№ 5 – «да»"},
      {"\xC0\xDF\xE0\xFF", "АЯая"},
      {"\xD0", "Р"},                          // a lone lead byte is no UTF-8
      {"\xE0\x80\x80", "а\xD0\x82\xD0\x82"},  // overlong
  };
  // `legacy` stays at its default of true; with false, the Windows-1251 cases would come back as
  // their raw bytes.
  for (const auto& c : cases) EXPECT_EQ(velmo::NameFromInfoFile(c.bytes), c.name) << c.bytes;
}

}  // namespace
