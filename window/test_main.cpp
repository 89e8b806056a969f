// The window's tests run inside a QApplication on the offscreen platform, with HOME and
// XDG_CONFIG_HOME in a temporary folder of their own and Qt's settings kept unwritten, as the
// program keeps them; listing them needs no QApplication.
#include <gtest/gtest.h>

#include <QApplication>

#include "qt_settings.h"
#include "system.h"
#include "test_dir.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  const velmo::testing::TestDir home;
  velmo::testing::SetEnvironment("HOME", home.Path());
  velmo::testing::SetEnvironment("XDG_CONFIG_HOME", home.Path(".config"));
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  velmo::KeepQtSettingsUnwritten();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
