/*
 * Checks the PATH edits on plain strings, without touching the registry or the disk. The first
 * three tests run WithFolder and WithoutFolder with one folder, kOurs, over lists of paths; the
 * last tries SameFolder, the comparison both edits rest on. The tests share only that constant, so
 * their order doesn't matter.
 */
#include "path_list.h"

#include <gtest/gtest.h>

namespace {

using velmo::setup::SameFolder;
using velmo::setup::WithFolder;
using velmo::setup::WithoutFolder;

// The tables below spell this folder out again, so a change here has to be made there too.
constexpr const wchar_t* kOurs = L"C:\\Program Files\\Velmo\\cli";

// Added and taken out again, the text is as it was, byte for byte.
TEST(PathList, AddedAndTakenOutLeavesThePathAsItWas) {
  const struct {
    const wchar_t* before;
    const wchar_t* with;
  } cases[] = {
      {L"", L"C:\\Program Files\\Velmo\\cli"},
      {L"%SystemRoot%\\system32;%SystemRoot%",
       L"%SystemRoot%\\system32;%SystemRoot%;C:\\Program Files\\Velmo\\cli"},
      {L"C:\\a;", L"C:\\a;;C:\\Program Files\\Velmo\\cli"},
      {L"C:\\a;;C:\\b", L"C:\\a;;C:\\b;C:\\Program Files\\Velmo\\cli"},
      {L";", L";;C:\\Program Files\\Velmo\\cli"},
      {L"C:\\Мои программы", L"C:\\Мои программы;C:\\Program Files\\Velmo\\cli"},
  };
  for (const auto& c : cases) {
    const std::wstring with = WithFolder(c.before, kOurs);
    EXPECT_EQ(with, c.with);
    // With "C:\a;" the added text splits into "C:\a", an empty entry and ours; dropping ours and
    // joining the other two gives "C:\a;" again.
    EXPECT_EQ(WithoutFolder(with, kOurs), c.before);
  }
}

// Already there (a second install): nothing added twice.
TEST(PathList, AFolderAlreadyThereIsNotAddedTwice) {
  for (const wchar_t* path :
       {L"C:\\a;C:\\Program Files\\Velmo\\cli", L"c:\\program files\\velmo\\CLI\\;C:\\a",
        L"C:\\a;\"C:\\Program Files\\Velmo\\cli\"", L"C:/Program Files/Velmo/cli"})
    EXPECT_EQ(WithFolder(path, kOurs), path);
}

// Wherever the entry stands, and however many times, it goes with one separator; entries that
// only look alike stay.
TEST(PathList, TakingOutRemovesOnlyThatFolder) {
  // When the first entry goes, the next is written without a separator, so none is left in front.
  // The parent folder, "cli2" and "cli\x" stay because entries are compared whole, not by prefix.
  const struct {
    const wchar_t* path;
    const wchar_t* without;
  } cases[] = {
      {L"C:\\Program Files\\Velmo\\cli;C:\\a", L"C:\\a"},
      {L"C:\\a;C:\\Program Files\\Velmo\\cli;C:\\b", L"C:\\a;C:\\b"},
      {L"C:\\a;c:\\program files\\velmo\\cli\\", L"C:\\a"},
      {L"C:\\Program Files\\Velmo\\cli;C:\\a;C:\\Program Files\\Velmo\\cli", L"C:\\a"},
      {L"C:\\Program Files\\Velmo\\cli", L""},
      {L"C:\\Program Files\\Velmo;C:\\Program Files\\Velmo\\cli2;C:\\Program Files\\Velmo\\cli\\x",
       L"C:\\Program Files\\Velmo;C:\\Program Files\\Velmo\\cli2;C:\\Program Files\\Velmo\\cli\\x"},
      {L"C:\\a;;C:\\b;", L"C:\\a;;C:\\b;"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutFolder(c.path, kOurs), c.without) << c.path;
}

TEST(PathList, SameFolderIgnoresCaseQuotesAndTheLastSeparator) {
  EXPECT_TRUE(SameFolder(L"D:\\Программы\\Velmo\\cli", L"d:\\ПРОГРАММЫ\\velmo\\cli\\"));
  // Ё lies outside the А–Я range and is folded by a line of its own.
  EXPECT_TRUE(SameFolder(L"\"D:\\Ёлка\"", L"D:\\ёлка"));
  EXPECT_FALSE(SameFolder(L"D:\\Ёлка", L"D:\\Елка"));
  // What is empty once stripped matches nothing, not even itself, so empty entries between
  // separators are never taken out.
  EXPECT_FALSE(SameFolder(L"", L""));
  EXPECT_FALSE(SameFolder(L"\\", L"\\\\"));
}

}  // namespace
