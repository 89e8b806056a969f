// The picker's tests run inside a QApplication, with HOME and XDG_CONFIG_HOME in a temporary
// folder of their own and Qt's settings in a place that cannot be written, so its dialogs
// touch none of the real user's files; listing them needs no QApplication (and no display).
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>

#include "system.h"
#include "test_dir.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  const velmo::testing::TestDir home;
  velmo::testing::SetEnvironment("HOME", home.Path());
  velmo::testing::SetEnvironment("XDG_CONFIG_HOME", home.Path(".config"));
  QSettings::setDefaultFormat(QSettings::IniFormat);
  for (QSettings::Format format : {QSettings::IniFormat, QSettings::NativeFormat})
    QSettings::setPath(format, QSettings::UserScope,
                       QString::fromLatin1(velmo::kSep == '\\' ? "\\\\.\\NUL" : "/dev/null"));
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
