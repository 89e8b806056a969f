/*
 * Checks path tidying against a table of inputs and expected results for the separator of the
 * system the test runs on.
 */
#include "clean_path.h"

#include <gtest/gtest.h>

#include "platform.h"

namespace {

TEST(CleanPathText, DropsDotLevelsAndDoubledSeparatorsKeepingRootsAndDrives) {
  const struct {
    const char* text;
    const char* clean;
  } posix[] =
      {
          {"/a/./b//c/", "/a/b/c"}, {"/", "/"}, {"//x", "/x"}, {"/a/../b", "/a/../b"}, {"/.", "/"},
      },
    windows[] = {
        {"C:\\a\\.\\b\\\\c\\", "C:\\a\\b\\c"},
        {"C:", "C:\\"},
        {"C:\\", "C:\\"},
        {"\\\\server\\share\\.\\x", "\\\\server\\share\\x"},
        {"\\\\?\\C:\\x\\.\\y", "\\\\?\\C:\\x\\y"},
        {"\\\\?\\C:\\", "\\\\?\\C:\\"},
    };
  // Both tables compile everywhere but kSep picks one, so a change to the Windows cases is
  // exercised only by a run on Windows.
  if (velmo::kSep == '/')
    for (const auto& c : posix) EXPECT_EQ(velmo::CleanPathText(c.text), c.clean) << c.text;
  else
    for (const auto& c : windows) EXPECT_EQ(velmo::CleanPathText(c.text), c.clean) << c.text;
}

}  // namespace
