// velmo-cli's tests run with HOME and XDG_CONFIG_HOME in a temporary folder of their own, so
// nothing they start can reach the real user's files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "test_dir.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const velmo::testing::TestDir home;
  ::setenv("HOME", home.Path().c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", home.Path(".config").c_str(), 1);
  return RUN_ALL_TESTS();
}
