/*
 * Drives the window's small controls and picture makers directly: widgets are built without being
 * shown, events are sent to them, and the resulting text, signals or pixels are read back. Tests
 * with several cases run a table through one widget, so they compare against a running count or
 * clear what the last case left. Qt needs a QApplication to exist before a test constructs a
 * widget. The folder listing test works on real files in a test directory.
 */
#include "controls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "images.h"
#include "path_text.h"
#include "test_dir.h"
#include "window_fakes.h"

namespace velmo {
namespace {

using testing::TestDir;
using testing::WriteFile;

// Typing and pasting stop at the limit; text set by the program may be longer and can still be
// shortened or edited within the limit.
TEST(TypedLengthLimitTest, LimitsWhatTheUserAdds) {
  QLineEdit box;
  // The box does not take ownership through setValidator; passing it as the validator's parent is
  // what frees the validator.
  box.setValidator(new TypedLengthLimit(7, &box));
  QTest::keyClicks(&box, "123456789");
  EXPECT_EQ(box.text(), "1234567");

  box.setText("12345");
  box.end(false);
  // With 5 characters accepted and 11 offered, 6 are new and 2 fit, so validate removes the 4
  // before the cursor, "cdef".
  box.insert("abcdef");  // a paste: what fits of it is kept
  EXPECT_EQ(box.text(), "12345ab");

  SetTextAsProgram(&box, "a_rather_long_name_vlm");
  EXPECT_EQ(box.text(), "a_rather_long_name_vlm");
  box.end(false);
  // At 22 characters the room left is clamped to 0, not -15, so exactly the one typed character is
  // taken out again.
  QTest::keyClick(&box, Qt::Key_X);
  EXPECT_EQ(box.text(), "a_rather_long_name_vlm") << "no growth past the limit";
  QTest::keyClick(&box, Qt::Key_Backspace);
  EXPECT_EQ(box.text(), "a_rather_long_name_vl");
  box.selectAll();
  // The first key replaces the whole selection, so the text shrinks to one character and the other
  // four fit under the limit.
  QTest::keyClicks(&box, "short");
  EXPECT_EQ(box.text(), "short");
}

TEST(GapLabelTest, SplitsAroundTheLongestRunOfSpaces) {
  // The run covers positions 16 to 21, so the head is the first 16 characters; the single spaces
  // inside the phrase must not split it.
  GapLabel label(QString::fromUtf8("Разбить на куски") + QString(5, ' ') + "end.", nullptr);
  EXPECT_EQ(label.Head(), QString::fromUtf8("Разбить на куски"));
  EXPECT_EQ(label.Tail(), "end.");
  label.setText("no gap");
  EXPECT_EQ(label.Head(), "no gap");
  EXPECT_EQ(label.Tail(), "");
}

// The events a picture box reports for each kind of press and release.
TEST(PictureBoxTest, ReportsPressReleaseAndClick) {
  PictureBox box(nullptr);
  box.resize(57, 25);
  QSignalSpy down(&box, &PictureBox::MouseDown);
  QSignalSpy up(&box, &PictureBox::MouseUp);
  QSignalSpy click(&box, &PictureBox::Click);
  const QPoint inside(10, 10);
  const QPoint outside(100, 10);
  struct Case {
    Qt::MouseButton button;
    QPoint release_at;
    int clicks;
  };
  const Case cases[] = {{Qt::LeftButton, inside, 1},
                        {Qt::LeftButton, outside, 0},
                        {Qt::RightButton, inside, 0},
                        {Qt::MiddleButton, inside, 0}};
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    // The spy keeps counting across cases, so clicks are compared as a difference, while presses
    // and releases must equal the number of cases so far.
    const int clicks_before = static_cast<int>(click.count());
    QTest::mousePress(&box, c.button, Qt::NoModifier, inside);
    QTest::mouseRelease(&box, c.button, Qt::NoModifier, c.release_at);
    EXPECT_EQ(down.count(), n);
    EXPECT_EQ(up.count(), n);
    EXPECT_EQ(click.count() - clicks_before, c.clicks) << n;
  }
}

TEST(FileListBoxTest, ListsDivFilesByName) {
  TestDir dir;
  // Written out of name order, so the sorted result below cannot come from the order of creation.
  for (const char* name : {"002.div", "001.div", "fileinfo.inf", "zz.div", "a.txt"})
    WriteFile(dir.Path(name), "x");
  FileListBox list(nullptr);
  list.SetPath(dir.Path());
  QStringList names;
  for (int i = 0; i < list.count(); ++i) names << list.item(i)->text();
  EXPECT_EQ(names, QStringList({"001.div", "002.div", "zz.div"}));
  // The earlier rows must go even though the new folder cannot be read; SetPath clears the list
  // before it tries to open the folder.
  list.SetPath(dir.Path("missing"));
  EXPECT_EQ(list.count(), 0);
}

// Dropped files are taken only as a copy, never as a move the file manager would complete by
// deleting them; drags without local files are not taken.
TEST(DropButtonTest, TakesLocalFilesAsACopy) {
  DropButton button("x", nullptr);
  QStringList got;
  QObject::connect(&button, &DropButton::FilesDropped, [&got](const QStringList& p) { got = p; });
  struct Case {
    Qt::DropActions possible;
    QList<QUrl> urls;
    bool taken;
  };
  const QUrl folder = QUrl::fromLocalFile("/tmp/pieces");
  const Case cases[] = {
      {Qt::CopyAction | Qt::MoveAction, {folder, QUrl::fromLocalFile("/tmp/b")}, true},
      {Qt::CopyAction, {QUrl("https://example.invalid/x"), folder}, true},
      {Qt::MoveAction, {folder}, false},
      {Qt::CopyAction, {QUrl("https://example.invalid/x")}, false},
  };
  for (const Case& c : cases) {
    got.clear();
    QMimeData data;
    data.setUrls(c.urls);
    // The enter event has to go first: QApplication hands a drop to the widget that accepted the
    // drag's enter.
    QDragEnterEvent enter(QPoint(1, 1), c.possible, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(enter.isAccepted(), c.taken);
    QDropEvent drop(QPointF(1, 1), c.possible, &data, Qt::LeftButton, Qt::NoModifier);
    // Where a move is possible the drop starts out as one, so finding a copy afterwards shows that
    // the button changed it.
    drop.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(&button, &drop);
    EXPECT_EQ(drop.isAccepted(), c.taken);
    if (c.taken) {
      EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
      // In the second case the web address comes first in the drop, so this also checks that it is
      // left out of the paths.
      EXPECT_EQ(got.front(), QDir::toNativeSeparators("/tmp/pieces"));
    } else {
      EXPECT_TRUE(got.isEmpty());
    }
  }
}

// The word on a transparent ground; hover adds light pixels around it, pressed is darker.
TEST(ImagesTest, ModeButtonLooks) {
  const QImage normal = ModeButtonImage(ModeButtonLook::kNormal).toImage();
  const QImage hover = ModeButtonImage(ModeButtonLook::kHover).toImage();
  const QImage pressed = ModeButtonImage(ModeButtonLook::kPressed).toImage();
  // Compared in logical pixels, while the loops below walk device pixels of all three images by
  // the size of the normal one.
  ASSERT_EQ(normal.deviceIndependentSize().toSize(), kModeButtonSize);
  int glow = 0, green = 0, darker = 0, violet = 0;
  for (int y = 0; y < normal.height(); ++y) {
    for (int x = 0; x < normal.width(); ++x) {
      const QColor n = normal.pixelColor(x, y), h = hover.pixelColor(x, y),
                   p = pressed.pixelColor(x, y);
      if (n.alpha() == 0 && h.alpha() > 0 && h.lightness() > 200) ++glow;
      if (n.alpha() == 255 && n.green() > 150 && n.red() < 120 && n.blue() < 120) ++green;
      // Counts a pixel only when its green falls by more than 50, for example from 200 to below
      // 150.
      if (n.alpha() == 255 && n.green() > 150 && p.green() < n.green() - 50) ++darker;
      if (n.alpha() > 200 && n.blue() > 120 && n.red() > 80 && n.green() < 60) ++violet;
    }
  }
  EXPECT_EQ(normal.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(hover.pixelColor(0, 0).alpha(), 0);
  EXPECT_GT(green, 40);
  EXPECT_GT(violet, 40);
  EXPECT_GT(glow, 40);
  EXPECT_GT(darker, 40);
}

TEST(ImagesTest, HandHotSpotIsOnTheFingertip) {
  const QCursor hand = PointingHandCursor();
  const QImage image = hand.pixmap().toImage();
  const QPoint tip = hand.hotSpot();
  // Opaque at the hot spot or just below it, and nothing of the hand above it.
  EXPECT_GT(std::max(image.pixelColor(tip).alpha(), image.pixelColor(tip + QPoint(0, 1)).alpha()),
            128);
  // Scans the full width of each row above the hot spot; alpha below 128 still lets faint edge
  // smoothing through.
  for (int y = 0; y < tip.y(); ++y)
    for (int x = 0; x < image.width(); ++x) EXPECT_LT(image.pixelColor(x, y).alpha(), 128);
}

TEST(PathTextTest, RoundTripsNonAsciiNames) {
  const std::string path = "/tmp/Видео/фильм.avi";
  // Checked on its own because two conversions with matching mistakes could still pass the round
  // trip.
  EXPECT_EQ(QStringFromPathText(path), QString::fromUtf8("/tmp/Видео/фильм.avi"));
  EXPECT_EQ(PathTextFromQString(QStringFromPathText(path)), path);
}

}  // namespace
}  // namespace velmo
