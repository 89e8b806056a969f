// velmo-cli's tests run with HOME and XDG_CONFIG_HOME in a temporary folder of their own, so
// nothing they start can reach the real user's files.
#include <gtest/gtest.h>

#include "system.h"
#include "test_dir.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const velmo::testing::TestDir home;
  velmo::testing::SetEnvironment("HOME", home.Path());
  velmo::testing::SetEnvironment("XDG_CONFIG_HOME", home.Path(".config"));
  return RUN_ALL_TESTS();
}
