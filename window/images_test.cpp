#include "images.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgramIcon, IsTheInstalledIcon) {
  // Built in from data/velmo.png: a missing resource would give an empty icon.
  const QIcon icon = velmo::ProgramIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(256, 256)});
  EXPECT_EQ(icon.pixmap(QSize(32, 32)).size(), QSize(32, 32));
}

}  // namespace
