#include "frm_main.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>

#include "code_page.h"
#include "command_line.h"
#include "controls.h"
#include "message_box_recorder.h"
#include "path_text.h"
#include "presenter.h"
#include "progress_text.h"
#include "quit_signals.h"
#include "split.h"
#include "test_dir.h"
#include "window_fakes.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::FakeOpenDialog;
using testing::FakePicker;
using testing::FsPath;
using ::testing::IsEmpty;
using testing::NameOf;
using testing::PathText;
using testing::Pattern;
using testing::ReadFile;
using testing::Snapshot;
using testing::TestDir;
using testing::WriteFile;

const MessageBoxRequest kNoPieces{"В этой директории нет поделённых файлов!", "Error", kIconError,
                                  kButtonsOk};
const QString kSepText = QString(QLatin1Char(kSep));

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }
QRect Twips(int left, int top, int width, int height) {
  return QRect(qRound(left / 15.0), qRound(top / 15.0), qRound(width / 15.0),
               qRound(height / 15.0));
}

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() : window_(std::make_unique<frmMain>(dialog_, boxes_, set_dialogs_, picker_.Fn())) {}

  template <typename T = QWidget>
  T* Get(const char* name) {
    T* w = window_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  bool JoinMode() { return !Get("cmdJoin")->isHidden(); }
  QString Status() { return Get<QLabel>("Po")->text(); }
  // Waits for a split or join started by the last action to end.
  bool WorkEnded() {
    return testing::WaitFor([this] { return !window_->Working(); });
  }

  // The file choice with the dialog answering `path`.
  void Choose(const QString& path) {
    dialog_.answers.push_back(path);
    Get<QPushButton>("Command1")->click();
  }

  // Shows the window and sends mouse input through its platform window, as a user's would go.
  QWindow* Shown() {
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return window_->windowHandle();
  }
  QPoint InWindow(const char* name, QPoint at) { return Get(name)->mapTo(window_.get(), at); }
  QPoint CentreOf(const char* name) { return InWindow(name, Get(name)->rect().center()); }

  void Drop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
  }

  FakeOpenDialog dialog_;
  MessageBoxRecorder boxes_;
  testing::FakeSetDialogs set_dialogs_;
  FakePicker picker_;
  std::unique_ptr<frmMain> window_;
};

TEST_F(WindowTest, StartState) {
  EXPECT_FALSE(Get("txtAmountOfBytes")->isEnabled());
  EXPECT_TRUE(Get("cmdJoin")->isHidden());
  EXPECT_FALSE(Get("cmdStart")->isHidden());
  EXPECT_FALSE(Get("cmdStart")->isEnabled());
  EXPECT_TRUE(Get("Command1")->isEnabled());
  EXPECT_TRUE(Get("Picture3")->isHidden());
  EXPECT_TRUE(Get("Picture2")->isHidden());
  EXPECT_FALSE(Get("Command2")->isHidden());
  EXPECT_TRUE(Get("File1")->isHidden());
  EXPECT_EQ(Status(), Q(kStatusChooseFile));
  EXPECT_TRUE(Get<QRadioButton>("optSubDir")->isChecked());
  EXPECT_FALSE(Get<QRadioButton>("optSameDir")->isChecked());
  EXPECT_TRUE(Get("txtSubDir")->isEnabled());
  EXPECT_TRUE(Get("lblPath")->toolTip().isEmpty());
  EXPECT_TRUE(window_->CurrentJoinState().JoinDir.empty());
  EXPECT_FALSE(window_->CurrentJoinState().JoinByDrop);
  EXPECT_TRUE(boxes_.shown.empty());
}

TEST_F(WindowTest, WindowFrame) {
  EXPECT_EQ(window_->windowTitle(), Q("Velmo  v1.1"));
  // 5175 x 5295 twips, grown by the recovery frame to 5175 x 6510.
  EXPECT_EQ(window_->size(), QSize(345, 434));
  EXPECT_EQ(window_->minimumSize(), window_->maximumSize());
  const Qt::WindowFlags flags = window_->windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(window_->windowIcon().isNull());
  EXPECT_EQ(window_->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
  const QPoint screen_centre = window_->screen()->availableGeometry().center();
  EXPECT_LE((window_->geometry().center() - screen_centre).manhattanLength(), 2);
  for (QPushButton* b : window_->findChildren<QPushButton*>()) {
    EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
    EXPECT_FALSE(b->autoDefault()) << b->objectName().toStdString();
  }
}

// Every control at its place, in its container, with its text.
TEST_F(WindowTest, ControlsTable) {
  struct Row {
    const char* name;
    const char* container;
    QRect twips;
    const char* text;
  };
  const QString spaced = Q("Разбить на куски размером") + QString(33, ' ') + Q("байт.");
  const Row rows[] = {
      {"Command1", "", Twips(4440, 3615, 615, 495), "..."},
      {"Frame4", "", Twips(120, 1440, 4935, 1215), "Режим"},
      {"cmdStart", "Frame4", Twips(3360, 240, 1455, 375), "Разбить"},
      {"cmdJoin", "Frame4", Twips(3360, 240, 1455, 375), "Склеить"},
      {"Picture3", "Frame4", Twips(120, 240, 855, 375), nullptr},
      {"Picture2", "Frame4", Twips(120, 240, 855, 375), nullptr},
      {"Command2", "Frame4", Twips(120, 240, 855, 375), nullptr},
      {"Po", "Frame4", Twips(120, 840, 4695, 255), kStatusChooseFile},
      {"Frame1", "", Twips(120, 2760, 4950, 615), "Директория файла:"},
      {"lblPath", "Frame1", Twips(120, 240, 4665, 255), "\\файл для деления не выбран\\"},
      {"Picture1", "", Twips(120, 0, 4095, 1455), nullptr},
      {"File1", "", Twips(960, 7920, 2115, 1455), nullptr},
      {"Frame3", "", Twips(120, 3480, 4215, 720), "Параметры деления"},
      {"txtAmountOfBytes", "Frame3", Twips(2320, 255, 1395, 300), "1340000"},
      {"Label1", "Frame3", Twips(120, 285, 4065, 195), nullptr},
      {"Frame2", "", Twips(120, 4320, 4950, 900), "Размещение поделенных файлов:"},
      {"txtSubDir", "Frame2", Twips(2160, 480, 2685, 285), "Velmo"},
      {"optSubDir", "Frame2", Twips(120, 500, 2175, 240), "В каталоге с именем:"},
      {"optSameDir", "Frame2", Twips(120, 240, 2910, 195), "В каталоге с делимым файлом"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QWidget* w = Get(row.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(row.container));
    if (row.container[0] == '\0') {
      EXPECT_EQ(w->parentWidget(), window_.get());
    }
    EXPECT_EQ(w->geometry(), row.twips);
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
    if (row.text != nullptr) {
      EXPECT_EQ(text, Q(row.text));
    }
    EXPECT_FALSE(text.contains('&')) << "no access keys";
    if (std::string_view(row.name) != "txtAmountOfBytes") {
      EXPECT_TRUE(w->toolTip().isEmpty());
    }
    if (!qobject_cast<QAbstractButton*>(w) || qobject_cast<QRadioButton*>(w)) {
      EXPECT_EQ(w->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
    }
  }
  EXPECT_EQ(Get<QLabel>("Label1")->text(), spaced);
  EXPECT_EQ(Get<QLabel>("Po")->alignment(), Qt::AlignCenter);

  // The text boxes: colours, alignment and their typed-length limits.
  for (const auto& [name, limit] : {std::pair{"txtAmountOfBytes", 7}, std::pair{"txtSubDir", 20}}) {
    SCOPED_TRACE(name);
    auto* box = Get<QLineEdit>(name);
    EXPECT_EQ(box->palette().color(QPalette::Base), QColor(0xE0, 0xE0, 0xE0));
    EXPECT_EQ(box->palette().color(QPalette::Active, QPalette::Text), QColor(0x00, 0x00, 0x80));
    auto* validator = dynamic_cast<const TypedLengthLimit*>(box->validator());
    ASSERT_NE(validator, nullptr);
    EXPECT_EQ(validator->Limit(), limit);
  }
  EXPECT_TRUE(Get<QLineEdit>("txtAmountOfBytes")->alignment() & Qt::AlignHCenter);
  // The size box says which units it reads.
  const QString tip = Get("txtAmountOfBytes")->toolTip();
  for (const char* part : {"100M", "1.5G", "700МБ", "1024", "К, М, Г, Т"})
    EXPECT_TRUE(tip.contains(Q(part))) << part;

  // The etched rule: grey at 720 twips over white at 730, from 120 to 4800.
  auto* line1 = dynamic_cast<LineShape*>(Get("Line1"));
  auto* line2 = dynamic_cast<LineShape*>(Get("Line2"));
  ASSERT_TRUE(line1 && line2);
  EXPECT_EQ(line1->parentWidget()->objectName(), "Frame4");
  EXPECT_EQ(line1->Colour(), QColor(0x80, 0x80, 0x80));
  EXPECT_EQ(line2->Colour(), QColor(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(line1->geometry(), QRect(QPoint(8, 48), QPoint(320, 48)));
  EXPECT_EQ(line2->geometry(), QRect(QPoint(8, 49), QPoint(320, 49)));

  // The hand pointer on the normal image only; its hot spot is the fingertip.
  EXPECT_EQ(Get("Command2")->cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(Get("Picture2")->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(Get("Picture3")->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(dynamic_cast<QListWidget*>(Get("File1"))->count(), 0);
}

TEST_F(WindowTest, StackingOrder) {
  // Later in a container's child list lies higher; listed earlier must lie higher.
  const auto above = [this](const char* upper, const char* lower) {
    QWidget* u = Get(upper);
    QWidget* l = Get(lower);
    const QObjectList& siblings = u->parent()->children();
    return siblings.indexOf(u) > siblings.indexOf(l);
  };
  const std::vector<std::vector<const char*>> orders = {
      {"cmdStart", "cmdJoin", "Picture3", "Picture2", "Command2", "Po", "Line2", "Line1"},
      {"Command1", "Frame4", "Frame1", "Picture1", "File1", "Frame3", "Frame2"},
      {"txtAmountOfBytes", "Label1"},
      {"txtSubDir", "optSubDir", "optSameDir"},
  };
  for (const auto& order : orders)
    for (size_t i = 1; i < order.size(); ++i)
      EXPECT_TRUE(above(order[i - 1], order[i])) << order[i - 1] << " over " << order[i];
  // Where optSubDir reaches under the folder name box, the box takes the mouse.
  QWidget* frame2 = Get("Frame2");
  const QPoint overlap(Get("txtSubDir")->x() + 3, Get("optSubDir")->geometry().center().y());
  EXPECT_EQ(frame2->childAt(overlap), Get("txtSubDir"));
}

TEST_F(WindowTest, TabOrder) {
  QStringList order;
  QWidget* w = Get("optSameDir");
  for (int i = 0; i < 200 && (order.isEmpty() || w != Get("optSameDir")); ++i) {
    if ((w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty()) order << w->objectName();
    w = w->nextInFocusChain();
  }
  // The window's own order, then the recovery frame's controls.
  EXPECT_EQ(order, QStringList({"optSameDir", "optSubDir", "txtSubDir", "txtAmountOfBytes", "File1",
                                "Command2", "cmdJoin", "cmdStart", "Command1", "txtRecovery",
                                "cmdProtect", "cmdVerify", "cmdRepair"}));
}

// The toolkit's family, Cyrillic in it, and every text inside its control.
TEST_F(WindowTest, TextsFitTheirControls) {
  const QFont font = window_->font();
  EXPECT_EQ(QFontInfo(font).family(), QFontInfo(QApplication::font()).family());
  const QFontMetrics m(font);
  EXPECT_TRUE(m.inFont(QChar(0x0416)) && m.inFont(QChar(0x044F)));  // Ж, я
  const auto fits = [&](const char* name, const QString& text, int width) {
    QWidget* w = Get(name);
    EXPECT_LE(m.horizontalAdvance(text), width) << name << ": " << text.toStdString();
    EXPECT_LE(m.height(), w->height()) << name;
  };
  for (const char* t :
       {kStatusChooseFile, kStatusPressJoin, kStatusSetSize, kStatusPressSplit, kStatusSplitDone})
    fits("Po", Q(t), Get("Po")->width());
  // The work's texts as well, with every digit and unit they can show.
  for (const QString& t : WidestProgressTexts()) fits("Po", t, Get("Po")->width());
  for (WorkKind kind : {WorkKind::kSplit, WorkKind::kJoin})
    fits("Po", CancelledText(kind), Get("Po")->width());
  fits("cmdStart", Q(kCancelCaption), Get("cmdStart")->width() - 8);
  fits("lblPath", Q(kNoFileChosen), Get("lblPath")->width());
  for (const char* b : {"Command1", "cmdStart", "cmdJoin"})
    fits(b, Get<QPushButton>(b)->text(), Get(b)->width() - 8);
  const int indicator = Get("optSubDir")->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                        Get("optSubDir")->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
  fits("optSameDir", Get<QRadioButton>("optSameDir")->text(),
       Get("optSameDir")->width() - indicator);
  // optSubDir's caption ends before the folder name box that lies over its end.
  fits("optSubDir", Get<QRadioButton>("optSubDir")->text(),
       Get("txtSubDir")->x() - Get("optSubDir")->x() - indicator);
  for (const char* f : {"Frame1", "Frame2", "Frame3", "Frame4"})
    EXPECT_LE(m.horizontalAdvance(Get<QGroupBox>(f)->title()), Get(f)->width() - 16);

  // Label1: its head ends before the size box, its tail starts after it and ends inside.
  auto* label = dynamic_cast<GapLabel*>(Get("Label1"));
  ASSERT_NE(label, nullptr);
  const QRect box = Get("txtAmountOfBytes")->geometry();
  EXPECT_EQ(label->Head(), Q("Разбить на куски размером"));
  EXPECT_EQ(label->Tail(), Q("байт."));
  EXPECT_LT(label->x() + m.horizontalAdvance(label->Head()), box.left());
  EXPECT_GT(label->x() + label->TailX(), box.right());
  EXPECT_LE(label->TailX() + m.horizontalAdvance(label->Tail()), label->width());
  EXPECT_LE(m.height(), label->height());
}

// One press and release on the mode button switches the mode exactly once, whichever button.
TEST_F(WindowTest, ModeButtonByMouse) {
  QWindow* win = Shown();
  const QPoint button = CentreOf("Command2");
  const QPoint frame = InWindow("Frame4", QPoint(120, 20));  // between the pictures and cmdStart
  ASSERT_EQ(Get("Frame4")->childAt(QPoint(120, 20)), nullptr);

  QTest::mouseMove(win, button);
  EXPECT_FALSE(Get("Picture2")->isHidden()) << "hover image over the normal one";
  EXPECT_TRUE(Get("Picture3")->isHidden());
  QTest::mouseMove(win, frame);
  EXPECT_TRUE(Get("Picture2")->isHidden()) << "the frame puts the normal image back";
  EXPECT_FALSE(JoinMode());

  bool join = false;
  for (Qt::MouseButton b : {Qt::LeftButton, Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    SCOPED_TRACE(b);
    QTest::mouseMove(win, button);
    ASSERT_FALSE(Get("Picture2")->isHidden());
    QTest::mousePress(win, b, Qt::NoModifier, button);
    join = !join;
    EXPECT_FALSE(Get("Picture3")->isHidden()) << "pressed image";
    EXPECT_EQ(JoinMode(), join) << "the press switches";
    QTest::mouseRelease(win, b, Qt::NoModifier, button);
    EXPECT_TRUE(Get("Picture3")->isHidden());
    EXPECT_TRUE(Get("Picture2")->isHidden());
    EXPECT_FALSE(Get("Command2")->isHidden());
    EXPECT_EQ(JoinMode(), join) << "the release and its click do not switch again";
    EXPECT_EQ(Status(), Q(join ? kStatusPressJoin : kStatusChooseFile));
    QTest::mouseMove(win, frame);
  }
}

// A click on the normal image that no hover preceded switches once as well.
TEST_F(WindowTest, ClickOnNormalImageSwitchesOnce) {
  Shown();
  QWidget* normal = Get("Command2");
  ASSERT_TRUE(Get("Picture2")->isHidden());
  const QPoint at = normal->rect().center();
  const QPointF global = normal->mapToGlobal(QPointF(at));
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(normal, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(normal, &release);
  EXPECT_TRUE(JoinMode());
}

TEST_F(WindowTest, ModeSwitchKeepsSplitValues) {
  const QString file = kSepText + "video" + kSepText + "film.avi";
  Choose(file);
  Get<QRadioButton>("optSameDir")->click();  // the recorder answers Yes
  Get<QLineEdit>("txtSubDir")->setText("keep");
  Shown();
  const QPoint button = CentreOf("Command2");
  QTest::mouseMove(window_->windowHandle(), button);
  QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, Qt::NoModifier, button);
  ASSERT_TRUE(JoinMode());
  EXPECT_TRUE(Get("cmdStart")->isHidden());
  EXPECT_FALSE(Get("Command1")->isEnabled());
  EXPECT_FALSE(Get("txtAmountOfBytes")->isEnabled());
  EXPECT_EQ(Status(), Q(kStatusPressJoin));

  QTest::mouseMove(window_->windowHandle(), button);
  QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, Qt::NoModifier, button);
  ASSERT_FALSE(JoinMode());
  EXPECT_TRUE(Get("Command1")->isEnabled());
  EXPECT_TRUE(Get("cmdStart")->isEnabled()) << "stays enabled after a choice";
  EXPECT_FALSE(Get("txtAmountOfBytes")->isEnabled()) << "until the next file choice";
  EXPECT_EQ(Status(), Q(kStatusChooseFile));
  EXPECT_EQ(Get<QLabel>("lblPath")->text(), file);
  EXPECT_EQ(Get<QLineEdit>("txtSubDir")->text(), "keep");
  EXPECT_TRUE(Get<QRadioButton>("optSameDir")->isChecked());
  EXPECT_FALSE(Get("txtSubDir")->isEnabled());
}

TEST_F(WindowTest, FileChoice) {
  // Cancelled before any choice: nothing changes.
  Get<QPushButton>("Command1")->click();
  ASSERT_EQ(dialog_.requests.size(), 1u);
  const OpenDialogRequest& r = dialog_.requests[0];
  EXPECT_EQ(r.DialogTitle, Q("Кодер"));
  EXPECT_EQ(r.Filter, Q("Все файлы (*.*)|*.*"));
  EXPECT_EQ(r.Flags, 4);
  EXPECT_TRUE(r.CancelError);
  EXPECT_EQ(r.start_folder, QDir::homePath()) << "home until a file has been chosen";
  EXPECT_EQ(Status(), Q(kStatusChooseFile));
  EXPECT_FALSE(Get("txtAmountOfBytes")->isEnabled());
  EXPECT_FALSE(Get("cmdStart")->isEnabled());
  EXPECT_EQ(Get<QLabel>("lblPath")->text(), Q(kNoFileChosen));

  // A choice.
  const QString root = kSep == '\\' ? QStringLiteral("C:\\") : kSepText;
  const QString file = root + "video" + kSepText + "film.avi";
  Choose(file);
  EXPECT_EQ(Get<QLabel>("lblPath")->text(), file);
  EXPECT_EQ(Get("lblPath")->toolTip(), file);
  EXPECT_TRUE(Get("cmdStart")->isEnabled());
  EXPECT_TRUE(Get("txtAmountOfBytes")->isEnabled());
  EXPECT_EQ(Get<QLineEdit>("txtSubDir")->text(), "film_vlm");
  EXPECT_EQ(Status(), Q(kStatusSetSize));

  // Typing a size changes the status; so does any change of the text.
  QTest::keyClick(Get("txtAmountOfBytes"), Qt::Key_Backspace);
  EXPECT_EQ(Status(), Q(kStatusPressSplit));

  // Cancelled after a choice: the file stays, the size box is enabled again, the status reset.
  Get("txtAmountOfBytes")->setEnabled(false);
  Get<QPushButton>("Command1")->click();
  EXPECT_EQ(Get<QLabel>("lblPath")->text(), file);
  EXPECT_TRUE(Get("txtAmountOfBytes")->isEnabled());
  EXPECT_EQ(Status(), Q(kStatusSetSize));
  EXPECT_EQ(dialog_.requests.back().start_folder, QDir::fromNativeSeparators(root + "video"));
}

TEST_F(WindowTest, SuggestedFolderNames) {
  const QString dir = kSepText + "video" + kSepText;
  const std::pair<QString, QString> cases[] = {
      {"film.avi", "film_vlm"},
      {"README", "RE_vlm"},
      {"a.b", "video_vlm"},
      {"abcd", "_vlm"},
      // Longer than the box's typed limit: the suggestion is kept whole.
      {"a_rather_long_movie_name.mkv", "a_rather_long_movie_name_vlm"},
      // Cut by characters: half a Cyrillic letter would be no name.
      {"Отчёт12", "Отч_vlm"},
      {"Отчёт1", "От_vlm"},
      {"Отчёт.txt", "Отчёт_vlm"},
  };
  for (const auto& [name, folder] : cases) {
    Choose(dir + name);
    EXPECT_EQ(Get<QLineEdit>("txtSubDir")->text(), folder) << name.toStdString();
  }
  // Too short to cut: the name stays, the rest of the choice still happens.
  Get<QLineEdit>("txtSubDir")->setText("before");
  Choose("ab");
  EXPECT_EQ(Get<QLineEdit>("txtSubDir")->text(), "before");
  EXPECT_EQ(Get("lblPath")->toolTip(), "ab");
  EXPECT_EQ(Status(), Q(kStatusSetSize));
}

TEST_F(WindowTest, PlacementQuestion) {
  const MessageBoxRequest question{
      "Вы уверены что хотите ленные куски в каталоге с делимым файлом? Файл может быть поделен "
      "большое количество кусков, а если в данном каталоге размещены другие файлы, и работе с "
      "ними вы можете случайно повредить или удалить один из кусков - тогда склеить файл будет "
      "невозможно, либо он будет неработоспособным. Если вы уверены, то можно продолжить. "
      "Продолжить разбивку в каталоге с делимым файлом?",
      " Velmo", kIconInformation, kButtonsYesNo};
  auto* same = Get<QRadioButton>("optSameDir");
  auto* sub = Get<QRadioButton>("optSubDir");

  boxes_.answer = kAnswerYes;
  QTest::mouseClick(same, Qt::LeftButton);
  EXPECT_THAT(boxes_.shown, ElementsAre(question));
  EXPECT_TRUE(same->isChecked());
  EXPECT_FALSE(Get("txtSubDir")->isEnabled());
  QTest::mouseClick(same, Qt::LeftButton);  // already selected: not asked again
  EXPECT_EQ(boxes_.shown.size(), 1u);

  QTest::mouseClick(sub, Qt::LeftButton);
  EXPECT_TRUE(Get("txtSubDir")->isEnabled());

  boxes_.answer = kAnswerNo;
  QTest::mouseClick(same, Qt::LeftButton);
  EXPECT_EQ(boxes_.shown.size(), 2u);
  EXPECT_TRUE(sub->isChecked());
  EXPECT_FALSE(same->isChecked());
  EXPECT_TRUE(Get("txtSubDir")->isEnabled());
}

TEST_F(WindowTest, SplitFromButton) {
  TestDir dir;
  const std::string source = dir.Path("film.avi");
  WriteFile(source, Pattern(10));
  Choose(QStringFromPathText(source));
  auto* size = Get<QLineEdit>("txtAmountOfBytes");
  size->selectAll();
  QTest::keyClicks(size, "3");
  ASSERT_EQ(size->text(), "3");

  QTest::mouseClick(Get("cmdStart"), Qt::LeftButton);
  ASSERT_TRUE(WorkEnded());
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0],
            (MessageBoxRequest{"Работа завершена! Из файла " + source + " было создано 4 кусков!",
                               "Готово!", kIconInformation, kButtonsOk}));
  EXPECT_EQ(Status(), Q(kStatusSplitDone));
  const std::string folder = dir.Path("film_vlm") + kSep;
  EXPECT_EQ(ReadFile(folder + "fileinfo.inf"), "film.avi\r\n");
  EXPECT_EQ(ReadFile(folder + "001.div") + ReadFile(folder + "002.div") +
                ReadFile(folder + "003.div") + ReadFile(folder + "004.div"),
            Pattern(10));
  EXPECT_EQ(ReadFile(folder + "004.div").size(), 1u);

  // A refused split leaves the status as it was.
  size->setText("10");
  Get<QLabel>("Po")->setText("unchanged");
  QTest::mouseClick(Get("cmdStart"), Qt::LeftButton);
  EXPECT_EQ(boxes_.shown.back().text, "Размер куска должен быть меньше размера файла!");
  EXPECT_EQ(Status(), "unchanged");
}

TEST_F(WindowTest, JoinFromDroppedFolder) {
  TestDir dir;
  WriteFile(dir.Path("001.div"), "abc");
  WriteFile(dir.Path("002.div"), "de");
  WriteFile(dir.Path("fileinfo.inf"), "joined.bin\r\n");
  Get<PictureBox>("Command2")->Click();
  ASSERT_TRUE(JoinMode());

  Drop(Get("cmdJoin"), {QUrl::fromLocalFile(QStringFromPathText(dir.Path()))});
  ASSERT_TRUE(WorkEnded());
  EXPECT_EQ(ReadFile(dir.Path("joined.bin")), "abcde");
  EXPECT_THAT(boxes_.shown,
              ElementsAre(MessageBoxRequest{"Работа завершена! Файл склеен и сохранён под именем " +
                                                dir.Path("joined.bin") + ".",
                                            "Work Complete!", kIconInformation, kButtonsOk}));
  EXPECT_THAT(picker_.calls, IsEmpty());
  EXPECT_FALSE(window_->CurrentJoinState().JoinByDrop);
  auto* list = dynamic_cast<FileListBox*>(Get("File1"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Pattern(), "*.div");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(0)->text(), "001.div");
  EXPECT_EQ(list->item(1)->text(), "002.div");
}

TEST_F(WindowTest, DroppedFolderWithoutPieceSet) {
  TestDir dir;
  WriteFile(dir.Path("notes.txt"), "x");
  Get<PictureBox>("Command2")->Click();
  Drop(Get("cmdJoin"), {QUrl::fromLocalFile(QStringFromPathText(dir.Path()))});
  EXPECT_THAT(boxes_.shown, ElementsAre(kNoPieces));
  EXPECT_TRUE(window_->CurrentJoinState().JoinDir.empty());
  EXPECT_FALSE(window_->CurrentJoinState().JoinByDrop);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(FsPath(dir.Path())))
    names.push_back(NameOf(e.path()));
  EXPECT_THAT(names, ElementsAre("notes.txt"));

  // A drag that carries no files is not taken at all.
  QMimeData text;
  text.setText("not a file");
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Get("cmdJoin"), &enter);
  EXPECT_FALSE(enter.isAccepted());
}

// The picker opens on JoinDir when it names a folder, else on the chosen file's folder, else
// on the home folder; a cancel shows nothing.
TEST_F(WindowTest, JoinClickPickerStart) {
  TestDir dir;
  Get<PictureBox>("Command2")->Click();
  auto* join = Get<QPushButton>("cmdJoin");
  join->click();
  ASSERT_EQ(picker_.calls.size(), 1u);
  EXPECT_EQ(picker_.calls[0].first,
            PathTextFromQString(QDir::toNativeSeparators(QDir::homePath())));
  EXPECT_EQ(picker_.calls[0].second, "Выберите директорию");
  EXPECT_THAT(boxes_.shown, IsEmpty());

  Get<PictureBox>("Command2")->Click();
  Choose(QStringFromPathText(dir.Path("film.avi")));
  Get<PictureBox>("Command2")->Click();
  join->click();
  EXPECT_EQ(picker_.calls.back().first, dir.Path());

  fs::create_directory(FsPath(dir.Path("pieces")));
  picker_.answer = dir.Path("pieces");
  join->click();  // a folder with no pieces
  EXPECT_THAT(boxes_.shown, ElementsAre(kNoPieces));
  join->click();
  EXPECT_EQ(picker_.calls.back().first, dir.Path("pieces"));
}

// The first control of the tab order takes the focus: the option group, at its first option,
// where Tab enters the group too.
TEST_F(WindowTest, FirstFocus) {
  Shown();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  EXPECT_EQ(QApplication::focusWidget(), Get("optSameDir"));
}

// Tab reaches the mode button where the tab order lists it, Space switches the mode, and the
// focus shows on the button and on the images that cover it.
TEST_F(WindowTest, ModeButtonByKeyboard) {
  Shown();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  auto* normal = dynamic_cast<PictureBox*>(Get("Command2"));
  auto* hover = dynamic_cast<PictureBox*>(Get("Picture2"));
  ASSERT_TRUE(normal && hover);
  const QImage unfocused = normal->grab().toImage();
  Get("txtSubDir")->setFocus();
  // The size box is disabled and File1 hidden: the mode button comes next.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), normal);
  EXPECT_TRUE(normal->FocusShown());
  EXPECT_TRUE(hover->FocusShown());
  EXPECT_NE(normal->grab().toImage(), unfocused) << "the focus is drawn";

  QTest::keyClick(normal, Qt::Key_Space);
  EXPECT_TRUE(JoinMode());
  EXPECT_EQ(Status(), Q(kStatusPressJoin));
  QTest::keyClick(normal, Qt::Key_Space);
  EXPECT_FALSE(JoinMode());
  // A key held down repeats; it switches once.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
  QApplication::sendEvent(normal, &repeat);
  EXPECT_FALSE(JoinMode());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Get("Command1")) << "cmdStart waits for a file";
}

// Enter (either key) and Space press the button that has the focus, once however long held;
// none is a default button that Enter would press from elsewhere.
TEST_F(WindowTest, EnterAndSpacePressTheFocusedButton) {
  Shown();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  const auto press = [](QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    w->setFocus();
    QTest::keyClick(w, key, mods);
  };
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    SCOPED_TRACE(key);
    const std::size_t asked = dialog_.requests.size();
    press(Get("Command1"), key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    EXPECT_EQ(dialog_.requests.size(), asked + 1) << "the Open dialog";
    press(Get("Command2"), key);
    ASSERT_TRUE(JoinMode()) << "the mode button";
    const std::size_t picked = picker_.calls.size();
    press(Get("cmdJoin"), key);
    EXPECT_EQ(picker_.calls.size(), picked + 1) << "the folder picker";
    press(Get("Command2"), key);
    ASSERT_FALSE(JoinMode());
  }
  // Held down: one press.
  Get("Command1")->setFocus();
  const std::size_t asked = dialog_.requests.size();
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", true);
  QApplication::sendEvent(Get("Command1"), &repeat);
  EXPECT_EQ(dialog_.requests.size(), asked);
  // Enter in a text box presses nothing.
  press(Get("txtSubDir"), Qt::Key_Return);
  EXPECT_EQ(dialog_.requests.size(), asked);
  EXPECT_FALSE(JoinMode());
  // With a modifier it is no press either.
  press(Get("Command1"), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(dialog_.requests.size(), asked);
}

// Inside their borders the frames show the window's grey, as the window does around them.
TEST_F(WindowTest, FrameInteriorsAreTheWindowGrey) {
  Shown();
  const QImage shot = window_->grab().toImage();
  for (const char* name : {"Frame1", "Frame2", "Frame3", "Frame4"}) {
    SCOPED_TRACE(name);
    QWidget* frame = Get(name);
    // Points inside the border where no control lies.
    const int y = frame->height() - 5;
    for (int x : {4, frame->width() / 2, frame->width() - 5}) {
      ASSERT_EQ(frame->childAt(x, y), nullptr) << x;
      EXPECT_EQ(shot.pixelColor(frame->mapTo(window_.get(), QPoint(x, y))),
                QColor(0xC0, 0xC0, 0xC0))
          << x;
    }
    // The border itself is still drawn.
    bool border = false;
    for (int x = 0; x < 4; ++x)
      border |=
          shot.pixelColor(frame->mapTo(window_.get(), QPoint(x, y))) != QColor(0xC0, 0xC0, 0xC0);
    EXPECT_TRUE(border);
  }
}

// WCAG 2's contrast ratio of two colours.
double Contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) {
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// In `area` of `shot`: the commonest colour (the ground) against the one farthest from it in
// contrast (the text's core).
double TextContrast(const QImage& shot, const QRect& area) {
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[shot.pixel(x, y)];
  QRgb ground = 0;
  int most = 0;
  for (const auto& [rgb, n] : counts)
    if (n > most) ground = rgb, most = n;
  double best = 1;
  for (const auto& [rgb, n] : counts) best = std::max(best, Contrast(QColor(ground), QColor(rgb)));
  return best;
}

// Under a dark desktop theme (a dark application palette, as the theme's plugin sets it) the
// window keeps its own colours: its texts stand at 4.5:1 or more against its grey. Its boxes
// and dialogs, windows of their own, keep the theme's.
TEST(WindowColours, TheWindowsTextsStayReadableUnderADarkTheme) {
  const QPalette before = QApplication::palette();
  QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x24, 0x24, 0x24));
  for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    dark.setColor(role, QColor(0xEE, 0xEE, 0xEC));
  dark.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x1E));
  QApplication::setPalette(dark);
  {
    testing::FakeOpenDialog dialog;
    MessageBoxRecorder boxes;
    testing::FakeSetDialogs set_dialogs;
    frmMain window(dialog, boxes, set_dialogs,
                   [](const std::string&, const std::string&) { return ""; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grab().toImage();
    const auto area = [&window](const char* name) {
      QWidget* w = window.findChild<QWidget*>(name);
      return QRect(w->mapTo(&window, QPoint(0, 0)), w->size());
    };
    const QFontMetrics m(window.font());
    std::vector<std::pair<std::string, QRect>> texts = {
        {"Po", area("Po")},
        {"lblPath", area("lblPath")},
        {"Label1", area("Label1")},
        {"optSameDir", area("optSameDir")},
        {"optSubDir", area("optSubDir").adjusted(0, 0, -60, 0)},  // up to the name box
        {"Command1", area("Command1").adjusted(4, 4, -4, -4)},
    };
    for (const char* frame : {"Frame1", "Frame2", "Frame3", "Frame4"}) {
      auto* f = window.findChild<QGroupBox*>(frame);
      texts.emplace_back(frame, QRect(f->mapTo(&window, QPoint(FrameBox::kCaptionX + 2, 0)),
                                      QSize(m.horizontalAdvance(f->title()), m.height())));
    }
    for (const auto& [name, rect] : texts) EXPECT_GE(TextContrast(shot, rect), 4.5) << name;
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
      EXPECT_GE(Contrast(window.palette().color(role), QColor(0xC0, 0xC0, 0xC0)), 4.5) << role;
    QMessageBox box(QMessageBox::Information, "t", "text", QMessageBox::Ok, &window);
    EXPECT_EQ(box.palette().color(QPalette::Window), dark.color(QPalette::Window));
  }
  QApplication::setPalette(before);
}

// One size grammar: the size box and velmo-cli's -b give the same bytes for the same text;
// a text that is no size keeps the box's old reading, its leading number, and is refused by -b.
TEST(SizeText, TheSameBytesInTheWindowAndInVelmoCli) {
  const struct {
    const char* text;
    std::int64_t bytes;
    bool cli;  // velmo-cli takes it too
  } cases[] = {
      {"100KB", 100000, true}, {"100K", 102400, true},     {"1.5G", 1610612736, true},
      {"1,5M", 1572864, true}, {"700МБ", 734003200, true}, {"2KiB", 2048, true},
      {"3M", 3145728, true},   {"1340000", 1340000, true}, {"12abc", 12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SizeBoxBytes(QString::fromUtf8(c.text)), c.bytes) << "the size box";
    const char* argv[] = {"velmo-cli", "split", "-b", c.text, "f"};
    const auto parsed = ParseCommandLine(5, argv);
    const auto* command = std::get_if<Command>(&parsed);
    ASSERT_EQ(command != nullptr, c.cli) << "velmo-cli -b";
    if (command != nullptr) {
      EXPECT_EQ(command->piece_size, c.bytes) << "velmo-cli -b";
    }
  }
}

TEST_F(WindowTest, SplitsWithAUnitInTheSizeBox) {
  TestDir dir;
  const std::string source = dir.Path("film.avi");
  WriteFile(source, Pattern(5000));
  Choose(QStringFromPathText(source));
  Get<QLineEdit>("txtAmountOfBytes")->setText("2KiB");
  QTest::mouseClick(Get("cmdStart"), Qt::LeftButton);
  ASSERT_TRUE(WorkEnded());
  const std::string folder = dir.Path("film_vlm") + kSep;
  EXPECT_EQ(ReadFile(folder + "001.div").size(), 2048u);
  EXPECT_EQ(ReadFile(folder + "003.div").size(), 5000u - 4096u);
}

// A folder that holds another file's set is replaced only after a question whose Enter is No.
TEST_F(WindowTest, SplitAsksBeforeReplacingAnotherFilesSet) {
  TestDir dir;
  const std::string folder = dir.Path("film_vlm");
  WriteFile(dir.Path("other.avi"), Pattern(3000));
  ASSERT_TRUE(testing::SplitBeforehand(dir.Path("other.avi"), 1000, folder));
  const std::string source = dir.Path("film.avi");
  WriteFile(source, Pattern(2500));
  Choose(QStringFromPathText(source));
  Get<QLineEdit>("txtAmountOfBytes")->setText("1000");
  const auto before = Snapshot(folder);

  boxes_.answer = kAnswerNo;
  QTest::mouseClick(Get("cmdStart"), Qt::LeftButton);
  ASSERT_TRUE(WorkEnded());
  Question question;
  question.kind = Question::Kind::kReplaceOtherSet;
  question.path = folder + kSep;
  question.other_name = "other.avi";
  EXPECT_THAT(boxes_.shown, ElementsAre(MessageFor(question)));
  EXPECT_TRUE(boxes_.shown[0].default_no);
  EXPECT_EQ(Snapshot(folder), before);

  boxes_.answer = kAnswerYes;
  QTest::mouseClick(Get("cmdStart"), Qt::LeftButton);
  ASSERT_TRUE(WorkEnded());
  ASSERT_EQ(boxes_.shown.size(), 3u);
  EXPECT_EQ(boxes_.shown[2].title, "Готово!");
  EXPECT_EQ(ReadFile(folder + kSep + "fileinfo.inf"), "film.avi\r\n");
}

// A dropped set with a damaged piece: the join fails, and the window offers to join it anyway;
// No leaves everything as it was, Yes joins it as it is.
TEST_F(WindowTest, ADamagedDroppedSetIsJoinedAnywayOnlyOnYes) {
  TestDir dir;
  const std::string folder = dir.Path("a_vlm");
  WriteFile(dir.Path("a.bin"), Pattern(3000));
  ASSERT_TRUE(testing::SplitBeforehand(dir.Path("a.bin"), 1000, folder));
  std::string damaged = Pattern(3000);
  damaged[2500] ^= 1;
  WriteFile(folder + kSep + "003.div", damaged.substr(2000));
  const std::string piece = folder + kSep + "003.div";
  const MessageBoxRequest anyway = MessageFor(Question{Question::Kind::kJoinDamaged, piece});
  Get<PictureBox>("Command2")->Click();
  const auto before = Snapshot(folder);

  boxes_.answer = kAnswerNo;
  Drop(Get("cmdJoin"), {QUrl::fromLocalFile(QStringFromPathText(folder))});
  ASSERT_TRUE(WorkEnded());
  EXPECT_THAT(boxes_.shown, ElementsAre(anyway));
  EXPECT_EQ(Snapshot(folder), before);
  EXPECT_EQ(Status(), Q(kStatusPressJoin));
  EXPECT_TRUE(window_->CurrentJoinState().JoinByDrop) << "the drop stands until a join is made";

  boxes_.answer = kAnswerYes;
  boxes_.shown.clear();
  QTest::mouseClick(Get("cmdJoin"), Qt::LeftButton);
  ASSERT_TRUE(testing::WaitFor([this] { return boxes_.shown.size() == 2; }));
  ASSERT_TRUE(WorkEnded());
  const std::string joined = folder + kSep + "a.bin";
  // It ends with a warning that the file is damaged, not the ordinary success.
  EXPECT_THAT(boxes_.shown,
              ElementsAre(anyway, MessageBoxRequest{"Файл склеен и сохранён под именем " + joined +
                                                        ", но он повреждён. Не прошли "
                                                        "проверку:\n" +
                                                        piece,
                                                    "Ошибка!", kIconWarning, kButtonsOk}));
  EXPECT_EQ(ReadFile(joined), damaged);
  EXPECT_THAT(picker_.calls, IsEmpty());
  EXPECT_FALSE(window_->CurrentJoinState().JoinByDrop);
}

// `velmo FILE` chooses the file as the Open dialog would; `velmo FOLDER` takes a pieces folder
// as a drop would, in join mode, and waits for the click.
TEST_F(WindowTest, OpensTheCommandLinesFileOrFolder) {
  TestDir dir;
  WriteFile(dir.Path("Отчёт12"), Pattern(10));
  window_->OpenArgument(dir.Path("Отчёт12"));
  EXPECT_EQ(Get<QLabel>("lblPath")->text(), QStringFromPathText(dir.Path("Отчёт12")));
  EXPECT_EQ(Get<QLineEdit>("txtSubDir")->text(), Q("Отч_vlm"));
  EXPECT_TRUE(Get("txtAmountOfBytes")->isEnabled());
  EXPECT_TRUE(Get("cmdStart")->isEnabled());
  EXPECT_EQ(Status(), Q(kStatusSetSize));
  EXPECT_FALSE(JoinMode());

  auto other = std::make_unique<frmMain>(dialog_, boxes_, set_dialogs_, picker_.Fn());
  window_.swap(other);
  WriteFile(dir.Path("a.bin"), Pattern(3000));
  ASSERT_TRUE(testing::SplitBeforehand(dir.Path("a.bin"), 1000, dir.Path("a_vlm")));
  window_->OpenArgument(dir.Path("a_vlm"));
  EXPECT_TRUE(JoinMode());
  EXPECT_EQ(Status(), Q(kStatusPressJoin));
  EXPECT_EQ(window_->CurrentJoinState().JoinDir, dir.Path("a_vlm"));
  EXPECT_TRUE(window_->CurrentJoinState().JoinByDrop);
  EXPECT_FALSE(window_->Working()) << "the join waits for its click";
  EXPECT_THAT(boxes_.shown, IsEmpty());
  Get<QPushButton>("cmdJoin")->click();
  ASSERT_TRUE(WorkEnded());
  EXPECT_EQ(ReadFile(dir.Path("a_vlm") + kSep + "a.bin"), Pattern(3000));
  EXPECT_THAT(picker_.calls, IsEmpty());
}

// `velmo FILE` with a file of a set opens its set for joining, as `velmo FOLDER` does, the file
// naming the set: Velmo's pieces, fileinfo.inf, the record, a recovery file, and other tools'
// pieces. A ".div" file that belongs to no set is split, and a lone fileinfo.inf is refused as
// its folder is.
TEST_F(WindowTest, ASetsFileOpensTheSet) {
  TestDir dir;
  WriteFile(dir.Path("a.bin"), Pattern(3000));
  ASSERT_TRUE(testing::SplitBeforehand(dir.Path("a.bin"), 1000, dir.Path("a_vlm")));
  WriteFile(dir.Path("film.div"), Pattern(10));
  fs::create_directory(FsPath(dir.Path("lone")));
  WriteFile(dir.Path("lone") + kSep + "fileinfo.inf", "a.bin\r\n");
  // Numbered pieces, as 7-Zip and `split -d` name them.
  fs::create_directory(FsPath(dir.Path("seven")));
  const std::string seven = dir.Path("seven") + kSep;
  WriteFile(seven + "b.bin.001", Pattern(2500).substr(0, 1000));
  WriteFile(seven + "b.bin.002", Pattern(2500).substr(1000, 1000));
  WriteFile(seven + "b.bin.003", Pattern(2500).substr(2000));
  const std::string set = dir.Path("a_vlm");
  const struct {
    std::string path;
    bool join;  // join mode, the file naming the set
    bool refused;
  } cases[] = {
      {set + kSep + "001.div", true, false},
      {set + kSep + "003.div", true, false},
      {set + kSep + "fileinfo.inf", true, false},
      {set + kSep + "fileinfo.xxh128", true, false},
      {seven + "b.bin.002", true, false},
      {dir.Path("film.div"), false, false},
      {dir.Path("lone") + kSep + "fileinfo.inf", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    boxes_.shown.clear();
    window_ = std::make_unique<frmMain>(dialog_, boxes_, set_dialogs_, picker_.Fn());
    ::testing::internal::CaptureStderr();
    window_->OpenArgument(c.path);
    ::testing::internal::GetCapturedStderr();
    const bool join = c.join;
    EXPECT_EQ(JoinMode(), join);
    EXPECT_EQ(window_->CurrentJoinState().JoinByDrop, join);
    if (join) {
      EXPECT_EQ(window_->CurrentJoinState().JoinDir, c.path);
      EXPECT_EQ(Status(), Q(kStatusPressJoin));
      EXPECT_EQ(Get<QLabel>("lblPath")->text(), Q(kNoFileChosen));
    }
    if (c.refused) {
      EXPECT_THAT(boxes_.shown, ElementsAre(kNoPieces));
    } else {
      EXPECT_THAT(boxes_.shown, IsEmpty());
    }
    if (!join && !c.refused) {
      EXPECT_EQ(Get<QLabel>("lblPath")->text(), QStringFromPathText(c.path));
      EXPECT_EQ(Get<QLineEdit>("txtSubDir")->text(), Q("film_vlm"));
    }
  }
  // Joined from the piece it was opened with, without the picker.
  window_->OpenArgument(set + kSep + "002.div");
  Get<QPushButton>("cmdJoin")->click();
  ASSERT_TRUE(WorkEnded());
  EXPECT_EQ(ReadFile(set + kSep + "a.bin"), Pattern(3000));
  EXPECT_EQ(dynamic_cast<QListWidget*>(Get("File1"))->count(), 3) << "its folder listed";
  window_->OpenArgument(seven + "b.bin.001");
  Get<QPushButton>("cmdJoin")->click();
  ASSERT_TRUE(WorkEnded());
  EXPECT_EQ(ReadFile(seven + "b.bin"), Pattern(2500));
  EXPECT_THAT(picker_.calls, IsEmpty());
}

// A path that is neither, a folder with no set, or a wrong call: a box, and a line on stderr.
TEST_F(WindowTest, ABadCommandLineIsToldNotIgnored) {
  TestDir dir;
  fs::create_directory(FsPath(dir.Path("empty")));
  const MessageBoxRequest missing{"Нет такого файла или каталога: " + dir.Path("absent"), "Error",
                                  kIconError, kButtonsOk};
  const MessageBoxRequest wrong{"Неизвестный ключ «--frob».", "Error", kIconError, kButtonsOk};
  ::testing::internal::CaptureStderr();
  window_->OpenArgument(dir.Path("absent"));
  window_->OpenArgument(dir.Path("empty"));
  window_->RefuseArgument(wrong.text);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(boxes_.shown, ElementsAre(missing, kNoPieces, wrong));
  EXPECT_THAT(err, ::testing::HasSubstr("velmo: " + missing.text + "\n"));
  EXPECT_THAT(err, ::testing::HasSubstr(kNoPieces.text));
  EXPECT_THAT(err, ::testing::HasSubstr("velmo: " + wrong.text + "\n"));
  EXPECT_FALSE(JoinMode());
  EXPECT_EQ(Status(), Q(kStatusChooseFile));
  EXPECT_EQ(Get<QLabel>("lblPath")->text(), Q(kNoFileChosen));
}

// Once asked to quit, the window opens nothing more: no box, no Open dialog, no picker.
// Other tools' sets, dropped or picked: a folder of several asks which one for "Склеить" and
// "Проверить" alike, GNU split's pieces ask for a name, and each is joined or checked as chosen.
TEST_F(WindowTest, AFolderOfOtherToolsSetsAsksWhichSetAndName) {
  TestDir dir;
  const std::string folder = dir.Path("sets") + kSep;
  fs::create_directory(FsPath(dir.Path("sets")));
  WriteFile(folder + "b.bin.001", "1234");
  WriteFile(folder + "b.bin.002", "56");
  WriteFile(folder + "xaa", "zz");
  WriteFile(folder + "xab", "y");
  Get<PictureBox>("Command2")->Click();

  set_dialogs_.chosen = {1};
  set_dialogs_.names = {std::string("Отчёт.pdf")};
  Drop(Get("cmdJoin"), {QUrl::fromLocalFile(QStringFromPathText(dir.Path("sets")))});
  ASSERT_TRUE(WorkEnded());
  ASSERT_EQ(set_dialogs_.choices.size(), 1u);
  ASSERT_EQ(set_dialogs_.choices[0].sets.size(), 2u);
  EXPECT_EQ(set_dialogs_.choices[0].sets[0].label, "b.bin.001…");
  EXPECT_EQ(set_dialogs_.choices[0].sets[1].label, "xaa…");
  ASSERT_EQ(set_dialogs_.names_asked.size(), 1u);
  EXPECT_EQ(set_dialogs_.names_asked[0].suggestion, "x");
  EXPECT_EQ(ReadFile(folder + "Отчёт.pdf"), "zzy");
  EXPECT_THAT(boxes_.shown,
              ElementsAre(MessageBoxRequest{
                  "Работа завершена! Файл склеен и сохранён под именем " + folder + "Отчёт.pdf.",
                  "Work Complete!", kIconInformation, kButtonsOk}));
  EXPECT_THAT(picker_.calls, IsEmpty());
  EXPECT_FALSE(window_->CurrentJoinState().JoinByDrop);

  // Picked, "Проверить" asks which set too, and no name: a check writes no file.
  picker_.answer = dir.Path("sets");
  set_dialogs_.chosen = {0};
  boxes_.shown.clear();
  Get<QPushButton>("cmdVerify")->click();
  ASSERT_TRUE(WorkEnded());
  ASSERT_EQ(set_dialogs_.choices.size(), 2u);
  EXPECT_EQ(set_dialogs_.choices[1].accept, "Проверить");
  EXPECT_EQ(set_dialogs_.names_asked.size(), 1u);
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].title, "Готово!");

  // Cancelled, the choice ends the request: nothing said, nothing written.
  const auto before = Snapshot(dir.Path("sets"));
  boxes_.shown.clear();
  Get<QPushButton>("cmdJoin")->click();
  EXPECT_FALSE(window_->Working());
  EXPECT_EQ(set_dialogs_.choices.size(), 3u);
  EXPECT_THAT(boxes_.shown, IsEmpty());
  EXPECT_EQ(Snapshot(dir.Path("sets")), before);
}

TEST_F(WindowTest, AfterAQuitRequestNothingOpens) {
  TestDir dir;
  WriteFile(dir.Path("a.bin"), Pattern(10));
  fs::create_directory(FsPath(dir.Path("sets")));
  for (const char* name : {"b.bin.001", "b.bin.002", "xaa", "xab"})
    WriteFile(dir.Path("sets") + kSep + name, "x");
  window_->StopAndClose();
  Get<QPushButton>("Command1")->click();
  EXPECT_THAT(dialog_.requests, IsEmpty());
  window_->OpenArgument(dir.Path("a.bin"));
  Get<QRadioButton>("optSameDir")->click();
  Get<PictureBox>("Command2")->Click();
  Get<QPushButton>("cmdJoin")->click();
  window_->OpenArgument(dir.Path("absent"));
  // A folder of several sets would ask which one.
  window_->OpenArgument(dir.Path("sets"));
  Get<QPushButton>("cmdJoin")->click();
  Get<QPushButton>("cmdVerify")->click();
  EXPECT_THAT(set_dialogs_.choices, IsEmpty());
  EXPECT_THAT(boxes_.shown, IsEmpty());
  EXPECT_THAT(picker_.calls, IsEmpty());
  EXPECT_FALSE(window_->Working());
}

// What escapes a handler is a fault of the program: the unknown error's box, its detail on
// standard error.
TEST(WindowFaults, AnExceptionFromAHandlerIsToldAsUnexpected) {
  testing::FakeOpenDialog dialog;
  MessageBoxRecorder boxes;
  testing::FakeSetDialogs set_dialogs;
  frmMain window(dialog, boxes, set_dialogs,
                 [](const std::string&, const std::string&) -> std::string {
                   throw std::logic_error("picker broke");
                 });
  window.findChild<PictureBox*>("Command2")->Click();
  ::testing::internal::CaptureStderr();
  window.findChild<QPushButton*>("cmdJoin")->click();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(boxes.shown, ElementsAre(MessageBoxRequest{"Возникла неизвестная ошибка.", "Ошибка!",
                                                         kIconWarning, kButtonsOk}));
  EXPECT_THAT(err, ::testing::HasSubstr("velmo: внутренняя ошибка: picker broke"));
}

// The recovery frame below the placement: its controls, places and texts; the window grew
// by it and every control before it keeps its place (ControlsTable).
TEST_F(WindowTest, RecoveryFrameControls) {
  struct Row {
    const char* name;
    const char* container;
    QRect twips;
    const char* text;
  };
  const Row rows[] = {
      {"Frame5", "", Twips(120, 5340, 4950, 1095), "Восстановление"},
      {"Label2", "Frame5", Twips(120, 300, 3120, 195), "Кусков восстановления:"},
      {"txtRecovery", "Frame5", Twips(3360, 255, 1455, 300), "0"},
      {"Label3", "Frame5", Twips(120, 720, 4695, 195),
       "Число кусков или доля в процентах: 3, 10%; 0 — без них."},
      {"cmdVerify", "Frame5", Twips(1800, 630, 1455, 375), "Проверить"},
      {"cmdRepair", "Frame5", Twips(3360, 630, 1455, 375), "Восстановить"},
      {"cmdProtect", "Frame5", Twips(240, 630, 1455, 375), "Добавить"},
  };
  const QFontMetrics m(window_->font());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QWidget* w = Get(row.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(row.container));
    EXPECT_EQ(w->geometry(), row.twips);
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
    EXPECT_EQ(text, Q(row.text));
    EXPECT_LE(m.horizontalAdvance(text), w->width() - (qobject_cast<QGroupBox*>(w) ? 16 : 8));
  }
  EXPECT_LE(Get("Frame2")->geometry().bottom(), Get("Frame5")->y());
  EXPECT_LE(Get("Frame5")->geometry().bottom(), window_->height());
  auto* box = Get<QLineEdit>("txtRecovery");
  EXPECT_EQ(box->palette().color(QPalette::Base), QColor(0xE0, 0xE0, 0xE0));
  EXPECT_EQ(box->palette().color(QPalette::Active, QPalette::Text), QColor(0x00, 0x00, 0x80));
  EXPECT_EQ(dynamic_cast<const TypedLengthLimit*>(box->validator())->Limit(), 5);
  for (const char* part : {"10%", "0 или пусто"}) EXPECT_TRUE(box->toolTip().contains(Q(part)));

  // Split mode: the count; join mode: the check, the repair, and the count to add. Back
  // again, as before.
  const char* const join_only[] = {"cmdVerify", "cmdRepair", "cmdProtect"};
  EXPECT_TRUE(box->isEnabled());
  EXPECT_FALSE(Get("Label3")->isHidden());
  for (const char* name : join_only) EXPECT_TRUE(Get(name)->isHidden()) << name;
  box->setText("10%");
  Get<PictureBox>("Command2")->Click();
  EXPECT_TRUE(box->isEnabled());
  EXPECT_TRUE(Get("Label3")->isHidden());
  for (const char* name : join_only) EXPECT_FALSE(Get(name)->isHidden()) << name;
  EXPECT_EQ(Status(), Q(kStatusPressJoin));
  Get<PictureBox>("Command2")->Click();
  EXPECT_TRUE(box->isEnabled());
  EXPECT_EQ(box->text(), "10%");
  EXPECT_TRUE(Get("cmdVerify")->isHidden());
  EXPECT_EQ(Status(), Q(kStatusChooseFile));
}

// Names of the recovery files in `folder`.
std::vector<std::string> RecoveryFilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(FsPath(folder)))
    if (e.path().extension() == ".par2") names.push_back(NameOf(e.path()));
  std::sort(names.begin(), names.end());
  return names;
}

// The recovery box's count goes with the split: none for "0" or nothing (the set as ever), a
// count or a share otherwise; a text that is neither is refused before anything is written.
TEST_F(WindowTest, SplitsWithTheRecoveryPiecesAskedFor) {
  const struct {
    const char* text;
    std::size_t recovery_files;  // the index and one file per recovery piece; 0 for none
    bool refused;
  } cases[] = {
      {"0", 0, false},   {"", 0, false},   {" 2 ", 3, false},
      {"50%", 4, false},  // 3 of 5, rounded up
      {"x", 0, true},    {"1.5", 0, true}, {"101%", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TestDir dir;
    WriteFile(dir.Path("film.avi"), Pattern(5000));
    boxes_.shown.clear();
    Choose(QStringFromPathText(dir.Path("film.avi")));
    Get<QLineEdit>("txtAmountOfBytes")->setText("1000");
    Get<QLineEdit>("txtRecovery")->setText(Q(c.text));
    QTest::mouseClick(Get("cmdStart"), Qt::LeftButton);
    ASSERT_TRUE(WorkEnded());
    ASSERT_EQ(boxes_.shown.size(), 1u);
    if (c.refused) {
      EXPECT_EQ(boxes_.shown[0].title, "Error");
      EXPECT_EQ(boxes_.shown[0].icon, kIconError);
      EXPECT_THAT(boxes_.shown[0].text, ::testing::HasSubstr("«" + std::string(c.text) + "»"));
      EXPECT_FALSE(fs::exists(FsPath(dir.Path("film_vlm"))));
      continue;
    }
    EXPECT_EQ(boxes_.shown[0].title, "Готово!");
    EXPECT_EQ(RecoveryFilesIn(dir.Path("film_vlm")).size(), c.recovery_files);
    EXPECT_EQ(ReadFile(dir.Path("film_vlm") + kSep + "005.div"), Pattern(5000).substr(4000));
  }
}

// A set made beforehand with `recovery` recovery pieces.
bool SplitWithRecovery(const std::string& source, std::int64_t piece_size,
                       const std::string& folder, int recovery) {
  SplitRequest request;
  request.source = source;
  request.piece_size = piece_size;
  request.pieces_folder = folder;
  request.recovery_pieces = recovery;
  Planned<SplitJob> job = PlanSplit(request);
  if (!job) return false;
  job->ConfirmAll();
  return job->Run().Done();
}

// "Проверить" and "Восстановить" work on the set opened (or dropped) without the picker, or on
// the one chosen in it: the check says what is lost or damaged and whether the recovery pieces
// rebuild it, the repair rebuilds it without joining; a set without recovery pieces is refused
// and left as it is.
TEST_F(WindowTest, ChecksAndRepairsASet) {
  TestDir dir;
  const std::string folder = dir.Path("a_vlm");
  const std::string set = folder + kSep;
  WriteFile(dir.Path("a.bin"), Pattern(3000));
  ASSERT_TRUE(SplitWithRecovery(dir.Path("a.bin"), 1000, folder, 1));
  // Opened from a recovery file: its folder, as a drop would take it.
  window_->OpenArgument(set + "fileinfo.par2");
  ASSERT_TRUE(JoinMode());
  EXPECT_EQ(window_->CurrentJoinState().JoinDir, folder);

  Get<QPushButton>("cmdVerify")->click();
  ASSERT_TRUE(WorkEnded());
  EXPECT_THAT(boxes_.shown,
              ElementsAre(MessageBoxRequest{"Проверка пройдена: все куски целы, кусков: 3.",
                                            "Готово!", kIconInformation, kButtonsOk}));
  EXPECT_EQ(Status(), Q(kStatusPressJoin));

  // One piece lost: the check names it and says the recovery pieces suffice.
  fs::remove(FsPath(set + "002.div"));
  const auto lost = Snapshot(folder);
  boxes_.shown.clear();
  Get<QPushButton>("cmdVerify")->click();
  ASSERT_TRUE(WorkEnded());
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].title, "Ошибка!");
  EXPECT_EQ(boxes_.shown[0].icon, kIconWarning);
  EXPECT_THAT(boxes_.shown[0].text, ::testing::HasSubstr("002.div"));
  EXPECT_THAT(boxes_.shown[0].text, ::testing::HasSubstr("Кусков восстановления хватает"));
  EXPECT_EQ(Snapshot(folder), lost) << "a check writes nothing";

  boxes_.shown.clear();
  Get<QPushButton>("cmdRepair")->click();
  ASSERT_TRUE(WorkEnded());
  EXPECT_THAT(boxes_.shown,
              ElementsAre(MessageBoxRequest{
                  "Набор кусков цел, кусков: 3.\n\nВосстановлены по кускам восстановления: "
                  "002.div.",
                  "Готово!", kIconInformation, kButtonsOk}));
  EXPECT_EQ(ReadFile(set + "002.div"), Pattern(3000).substr(1000, 1000));
  EXPECT_FALSE(fs::exists(FsPath(set + "a.bin"))) << "repaired, not joined";
  EXPECT_THAT(picker_.calls, IsEmpty());
  EXPECT_EQ(dynamic_cast<QListWidget*>(Get("File1"))->count(), 3);

  // Chosen in the picker: a set without recovery pieces cannot be repaired.
  TestDir other;
  const std::string plain = other.Path("b_vlm");
  WriteFile(other.Path("b.bin"), Pattern(2500));
  ASSERT_TRUE(testing::SplitBeforehand(other.Path("b.bin"), 1000, plain));
  window_ = std::make_unique<frmMain>(dialog_, boxes_, set_dialogs_, picker_.Fn());
  Get<PictureBox>("Command2")->Click();
  picker_.answer = plain;
  const auto before = Snapshot(plain);
  boxes_.shown.clear();
  Get<QPushButton>("cmdRepair")->click();
  ASSERT_TRUE(WorkEnded());
  EXPECT_THAT(boxes_.shown, ElementsAre(MessageFor(
                                Action::kRepair, Problem{ProblemCode::kNoRecovery, plain + kSep})));
  EXPECT_EQ(Snapshot(plain), before);
  ASSERT_EQ(picker_.calls.size(), 1u);
  EXPECT_EQ(picker_.calls[0].second, kJoinPrompt);
  // A cancelled picker: nothing happens.
  picker_.answer.clear();
  boxes_.shown.clear();
  Get<QPushButton>("cmdVerify")->click();
  EXPECT_FALSE(window_->Working());
  EXPECT_THAT(boxes_.shown, IsEmpty());
}

// "Добавить" adds the count in the recovery field to the set opened or chosen: nothing without
// a count it can read; earlier recovery pieces are replaced only after a Yes; a set without a
// record of ours is refused and left as it is.
TEST_F(WindowTest, AddsRecoveryPiecesToASet) {
  TestDir dir;
  const std::string folder = dir.Path("a_vlm");
  WriteFile(dir.Path("a.bin"), Pattern(3000));
  ASSERT_TRUE(SplitWithRecovery(dir.Path("a.bin"), 1000, folder, 1));
  window_->OpenArgument(folder);
  ASSERT_TRUE(JoinMode());
  const auto before = Snapshot(folder);
  const struct {
    const char* text;
    const char* said;  // a part of the refusal
  } unread[] = {{"0", "Укажите в поле «Кусков восстановления:»"},
                {"", "Укажите в поле «Кусков восстановления:»"},
                {"x", "«x»"},
                {"101%", "«101%»"}};
  for (const auto& c : unread) {
    SCOPED_TRACE(c.text);
    boxes_.shown.clear();
    Get<QLineEdit>("txtRecovery")->setText(Q(c.text));
    Get<QPushButton>("cmdProtect")->click();
    EXPECT_FALSE(window_->Working());
    ASSERT_EQ(boxes_.shown.size(), 1u);
    EXPECT_EQ(boxes_.shown[0].title, "Error");
    EXPECT_THAT(boxes_.shown[0].text, ::testing::HasSubstr(c.said));
    EXPECT_THAT(boxes_.shown[0].text, ::testing::HasSubstr("10%"));
    EXPECT_EQ(Snapshot(folder), before);
  }

  // The set has a recovery piece: No leaves it, Yes replaces it with three.
  Get<QLineEdit>("txtRecovery")->setText("3");
  const MessageBoxRequest replace =
      MessageFor(Question{Question::Kind::kReplaceRecovery, folder + kSep});
  boxes_.shown.clear();
  boxes_.answer = kAnswerNo;
  Get<QPushButton>("cmdProtect")->click();
  EXPECT_FALSE(window_->Working());
  EXPECT_THAT(boxes_.shown, ElementsAre(replace));
  EXPECT_EQ(Snapshot(folder), before);
  boxes_.shown.clear();
  boxes_.answer = kAnswerYes;
  Get<QPushButton>("cmdProtect")->click();
  ASSERT_TRUE(WorkEnded());
  ASSERT_EQ(boxes_.shown.size(), 2u);
  EXPECT_EQ(boxes_.shown[0], replace);
  EXPECT_EQ(boxes_.shown[1].text,
            "Набор кусков проверен, все куски целы, кусков: 3. Куски восстановления записаны: 3.");
  EXPECT_EQ(RecoveryFilesIn(folder).size(), 4u);
  EXPECT_EQ(Status(), Q(kStatusPressJoin));
  // They rebuild what they should: two pieces lost.
  fs::remove(FsPath(folder + kSep + "001.div"));
  fs::remove(FsPath(folder + kSep + "003.div"));
  boxes_.shown.clear();
  Get<QPushButton>("cmdRepair")->click();
  ASSERT_TRUE(WorkEnded());
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].title, "Готово!");
  EXPECT_EQ(ReadFile(folder + kSep + "003.div"), Pattern(3000).substr(2000));

  // Chosen in the picker: GNU split's pieces carry no record of ours.
  TestDir other;
  WriteFile(other.Path("xaa"), Pattern(1000));
  WriteFile(other.Path("xab"), Pattern(500));
  window_ = std::make_unique<frmMain>(dialog_, boxes_, set_dialogs_, picker_.Fn());
  Get<PictureBox>("Command2")->Click();
  picker_.answer = other.Path();
  Get<QLineEdit>("txtRecovery")->setText("10%");
  const auto foreign = Snapshot(other.Path());
  boxes_.shown.clear();
  Get<QPushButton>("cmdProtect")->click();
  ASSERT_TRUE(WorkEnded());
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_THAT(boxes_.shown[0].text,
              ::testing::StartsWith("Не удалось добавить куски восстановления."));
  EXPECT_EQ(Snapshot(other.Path()), foreign);
}

// More lost and damaged than the recovery pieces rebuild, with a piece lost so that nothing can
// be joined anyway: the join's failure is told, not left unsaid for want of a question.
TEST_F(WindowTest, ASetTooBrokenToMendIsToldAsAFailure) {
  TestDir dir;
  const std::string set = dir.Path("a_vlm") + kSep;
  WriteFile(dir.Path("a.bin"), Pattern(4000));
  ASSERT_TRUE(SplitWithRecovery(dir.Path("a.bin"), 1000, dir.Path("a_vlm"), 1));
  fs::remove(FsPath(set + "002.div"));
  std::string damaged = ReadFile(set + "003.div");
  damaged[10] ^= 1;
  WriteFile(set + "003.div", damaged);
  const auto before = Snapshot(dir.Path("a_vlm"));
  window_->OpenArgument(dir.Path("a_vlm"));
  Get<QPushButton>("cmdJoin")->click();
  ASSERT_TRUE(WorkEnded());
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].title, "Ошибка!");
  EXPECT_THAT(boxes_.shown[0].text, ::testing::HasSubstr("002.div"));
  EXPECT_EQ(Snapshot(dir.Path("a_vlm")), before);
}

// Every file under `folder`, with its bytes; folders end in the separator.
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(FsPath(folder))) {
    const std::string name = PathText(e.path().lexically_relative(FsPath(folder)));
    if (e.is_directory())
      tree[name + kSep] = "";
    else
      tree[name] = ReadFile(PathText(e.path()));
  }
  return tree;
}

// A split or a join that runs as long as the test holds its gate.
class WorkFixture : public WindowTest {
 protected:
  static constexpr std::size_t kLength = (3 << 20) + 12345;  // 3 MiB and a bit: 4 pieces of 1M

  WorkFixture() { window_->SetProgressHook(gate_.Hook()); }
  // The window again, with other boxes; before Prepare.
  void UseBoxes(MessageBoxes& boxes) {
    window_ = std::make_unique<frmMain>(dialog_, boxes, set_dialogs_, picker_.Fn());
    window_->SetProgressHook(gate_.Hook());
  }
  // The window waits for its work, which must be let go first.
  ~WorkFixture() override {
    gate_.Open();
    window_.reset();
  }

  // Split: a source chosen with pieces of "1M" (1 MiB) into its named folder. Join: a set of
  // the same source made beforehand, and the window in join mode.
  void Prepare(WorkKind kind) {
    WriteFile(source_, Pattern(kLength));
    if (kind == WorkKind::kSplit) {
      Choose(QStringFromPathText(source_));
      Get<QLineEdit>("txtAmountOfBytes")->setText("1M");
    } else {
      ASSERT_TRUE(testing::SplitBeforehand(source_, 1 << 20, folder_));
      fs::remove(FsPath(source_));
      Get<PictureBox>("Command2")->Click();
    }
  }
  void Start(WorkKind kind) {
    if (kind == WorkKind::kSplit)
      QTest::mouseClick(Get("cmdStart"), Qt::LeftButton);
    else
      Drop(Get("cmdJoin"), {QUrl::fromLocalFile(QStringFromPathText(folder_))});
  }
  QPushButton* ActionButton(WorkKind kind) {
    return Get<QPushButton>(kind == WorkKind::kSplit ? "cmdStart" : "cmdJoin");
  }
  // The work holds at its first report and the window has shown its figures.
  ::testing::AssertionResult HeldAtFirstReport() {
    if (testing::WaitFor([this] {
          if (gate_.Reports() == 0) return false;
          const auto [done, total] = gate_.Last();
          return window_->windowTitle().startsWith(QString::number(PercentDone(done, total)) + '%');
        }))
      return ::testing::AssertionSuccess();
    const auto [done, total] = gate_.Last();
    return ::testing::AssertionFailure()
           << gate_.Reports() << " reports, the last " << done << " of " << total << "; working "
           << window_->Working() << "; title " << window_->windowTitle().toStdString()
           << "; status " << Status().toStdString() << "; boxes "
           << ::testing::PrintToString(boxes_.shown);
  }

  TestDir dir_;
  const std::string source_ = dir_.Path("film.avi");
  const std::string folder_ = dir_.Path("film_vlm");
  const std::string joined_ = folder_ + kSep + "film.avi";
  testing::WorkGate gate_;
};

const char* const kLocked[] = {"Command1",         "Command2",  "Picture2",  "Picture3",
                               "txtAmountOfBytes", "txtSubDir", "optSubDir", "optSameDir"};

const char* KindName(const ::testing::TestParamInfo<WorkKind>& info) {
  return info.param == WorkKind::kSplit ? "Split" : "Join";
}

class WorkTest : public WorkFixture, public ::testing::WithParamInterface<WorkKind> {};

// While the work runs: progress in the status line and the title, the other controls locked,
// the action button reads "Отмена". Afterwards the same box and texts as ever, and the
// controls as they were.
TEST_P(WorkTest, ShowsProgressAndEndsAsBefore) {
  const WorkKind kind = GetParam();
  const bool split = kind == WorkKind::kSplit;
  Prepare(kind);
  const QString status_before = Status();
  std::map<std::string, bool> enabled_before;
  for (const char* name : kLocked) enabled_before[name] = Get(name)->isEnabled();
  QWindow* win = Shown();

  Start(kind);
  EXPECT_TRUE(Status().contains(Q(" из 3,0 МБ"))) << "the total from the start";
  ASSERT_TRUE(HeldAtFirstReport());
  const auto [done, total] = gate_.Last();
  const int percent = PercentDone(done, total);
  EXPECT_GT(percent, 0);
  EXPECT_LT(percent, 100);
  EXPECT_EQ(total, static_cast<std::int64_t>(kLength));
  const QString head = Q(split ? "Деление: " : "Склеивание: ") + QString::number(percent) + "%";
  // The figures of the report the work holds at (the core counts the syncs as well, so the
  // first report need not fall on a piece's end).
  const QString figures = QString::fromStdString(" — " + InUnit(done, UnitFor(total)) + " из ");
  EXPECT_TRUE(Status().startsWith(head + figures + Q("3,0 МБ"))) << Status().toStdString();
  EXPECT_EQ(window_->windowTitle(), QString::number(percent) + Q("% — Velmo  v1.1"));
  EXPECT_EQ(ActionButton(kind)->text(), Q("Отмена"));
  EXPECT_TRUE(ActionButton(kind)->isEnabled());
  for (const char* name : kLocked) EXPECT_FALSE(Get(name)->isEnabled()) << name;
  // Locked, the options keep readable captions.
  for (const char* name : {"optSameDir", "optSubDir"}) {
    const QImage look = Get(name)->grab().toImage();
    int darkest = 255;
    for (int y = 0; y < look.height(); ++y)
      for (int x = Get(name)->height(); x < look.width(); ++x)
        darkest = std::min(darkest, qGray(look.pixel(x, y)));
    EXPECT_LE(darkest, 0x90) << name;
  }
  // The mode button ignores the mouse; "Склеить" ignores drops.
  QTest::mouseMove(win, CentreOf("Command2"));
  QTest::mouseClick(win, Qt::LeftButton, Qt::NoModifier, CentreOf("Command2"));
  EXPECT_EQ(JoinMode(), !split);
  EXPECT_FALSE(Get("cmdJoin")->acceptDrops());
  const std::string join_dir = window_->CurrentJoinState().JoinDir;
  TestDir other;
  Drop(Get("cmdJoin"), {QUrl::fromLocalFile(QStringFromPathText(other.Path()))});
  EXPECT_EQ(window_->CurrentJoinState().JoinDir, join_dir);
  EXPECT_THAT(boxes_.shown, IsEmpty());
  EXPECT_TRUE(window_->Working());

  gate_.Open();
  ASSERT_TRUE(WorkEnded());
  if (split) {
    EXPECT_THAT(boxes_.shown,
                ElementsAre(MessageBoxRequest{
                    "Работа завершена! Из файла " + source_ + " было создано 4 кусков!", "Готово!",
                    kIconInformation, kButtonsOk}));
    EXPECT_EQ(Status(), Q(kStatusSplitDone));
    EXPECT_EQ(ReadFile(folder_ + kSep + "004.div"), Pattern(kLength).substr(3 << 20));
  } else {
    EXPECT_THAT(boxes_.shown,
                ElementsAre(MessageBoxRequest{
                    "Работа завершена! Файл склеен и сохранён под именем " + joined_ + ".",
                    "Work Complete!", kIconInformation, kButtonsOk}));
    EXPECT_EQ(Status(), status_before);
    EXPECT_EQ(ReadFile(joined_), Pattern(kLength));
    EXPECT_FALSE(window_->CurrentJoinState().JoinByDrop);
  }
  EXPECT_EQ(window_->windowTitle(), Q("Velmo  v1.1"));
  EXPECT_EQ(ActionButton(kind)->text(), Q(split ? "Разбить" : "Склеить"));
  for (const char* name : kLocked) EXPECT_EQ(Get(name)->isEnabled(), enabled_before[name]) << name;
  EXPECT_TRUE(Get("cmdJoin")->acceptDrops());
  EXPECT_EQ(JoinMode(), !split);
}

// A join that rebuilds a lost piece first counts the repair's bytes and the copy's in one total,
// and its status line names both from the start.
TEST_F(WorkFixture, AJoinThatRepairsFirstSaysItRepairsAndJoins) {
  WriteFile(source_, Pattern(kLength));
  ASSERT_TRUE(SplitWithRecovery(source_, 1 << 20, folder_, 1));
  fs::remove(FsPath(source_));
  fs::remove(FsPath(folder_ + kSep + "002.div"));
  Get<PictureBox>("Command2")->Click();
  Drop(Get("cmdJoin"), {QUrl::fromLocalFile(QStringFromPathText(folder_))});
  ASSERT_TRUE(HeldAtFirstReport());
  const auto [done, total] = gate_.Last();
  EXPECT_GT(total, static_cast<std::int64_t>(kLength)) << "the repair's bytes and the copy's";
  EXPECT_TRUE(Status().startsWith(Q("Восстановление и склеивание: ") +
                                  QString::number(PercentDone(done, total)) + '%'))
      << Status().toStdString();
  gate_.Open();
  ASSERT_TRUE(WorkEnded());
  EXPECT_EQ(ReadFile(joined_), Pattern(kLength));
}

// Closing the window during the work asks; No works on, Yes stops the work, takes back what it
// wrote and then closes.
TEST_P(WorkTest, CloseAsksFirst) {
  const WorkKind kind = GetParam();
  Prepare(kind);
  Shown();
  const auto before = Tree(dir_.Path());
  const MessageBoxRequest question{
      std::string(kind == WorkKind::kSplit ? "Деление" : "Склеивание") +
          " ещё не закончено. Остановить его и закрыть окно? Всё, что оно успело записать, будет "
          "удалено.",
      " Velmo", kIconWarning, kButtonsYesNo, true};

  Start(kind);
  ASSERT_TRUE(HeldAtFirstReport());
  boxes_.answer = kAnswerNo;
  EXPECT_FALSE(window_->close());
  EXPECT_THAT(boxes_.shown, ElementsAre(question));
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(window_->Working());

  boxes_.answer = kAnswerYes;
  EXPECT_FALSE(window_->close()) << "the window closes once the work has ended";
  EXPECT_THAT(boxes_.shown, ElementsAre(question, question));
  gate_.Open();
  ASSERT_TRUE(testing::WaitFor([this] { return !window_->isVisible(); }));
  EXPECT_FALSE(window_->Working());
  EXPECT_EQ(boxes_.shown.size(), 2u) << "no box after a stop";
  EXPECT_EQ(Tree(dir_.Path()), before);
}

// A close question whose work ends while it is open goes away (as closed, it answers No), and
// the outcome shows as usual.
TEST_P(WorkTest, ACloseQuestionGoesWhenTheWorkEnds) {
  const WorkKind kind = GetParam();
  testing::OpenQuestionBoxes boxes;
  UseBoxes(boxes);
  Prepare(kind);
  Shown();
  Start(kind);
  ASSERT_TRUE(HeldAtFirstReport());
  // Let go while the question is open.
  QTimer::singleShot(0, [this] { gate_.Open(); });
  EXPECT_FALSE(window_->close());
  EXPECT_FALSE(boxes.timed_out) << "the question stayed open";
  ASSERT_TRUE(WorkEnded());
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].buttons, kButtonsYesNo) << "the close question";
  EXPECT_TRUE(boxes.shown[0].default_no);
  EXPECT_EQ(boxes.shown[1].title, kind == WorkKind::kSplit ? "Готово!" : "Work Complete!");
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(window_->windowTitle(), Q("Velmo  v1.1"));
  if (kind == WorkKind::kSplit) {
    EXPECT_EQ(Status(), Q(kStatusSplitDone));
  } else {
    EXPECT_EQ(ReadFile(joined_), Pattern(kLength));
  }
  window_.reset();  // before the boxes it uses
}

// SIGTERM (as SIGINT and SIGHUP) stops the work cleanly, asks nothing and closes the window.
TEST_P(WorkTest, QuitSignalStopsCleanly) {
  const WorkKind kind = GetParam();
  QuitSignals quit_signals;
  QObject::connect(&quit_signals, &QuitSignals::Received, window_.get(), &frmMain::StopAndClose);
  Prepare(kind);
  Shown();
  const auto before = Tree(dir_.Path());
  Start(kind);
  ASSERT_TRUE(HeldAtFirstReport());
  ASSERT_EQ(std::raise(SIGTERM), 0);
  ASSERT_TRUE(testing::WaitFor([this] { return window_->Stopping(); }));
  gate_.Open();
  ASSERT_TRUE(testing::WaitFor([this] { return !window_->isVisible(); }));
  EXPECT_THAT(boxes_.shown, IsEmpty());
  EXPECT_EQ(Tree(dir_.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Window, WorkTest, ::testing::Values(WorkKind::kSplit, WorkKind::kJoin),
                         KindName);

// "Проверить" and "Восстановить" as long work: progress, Stop, the close question and a quit
// signal as for a split and a join. The set has a recovery piece; for the repair one piece is
// lost.
class SetWorkTest : public WorkFixture, public ::testing::WithParamInterface<WorkKind> {
 protected:
  void PrepareSet() {
    WriteFile(source_, Pattern(kLength));
    // "Добавить" takes a set without recovery pieces and adds two.
    const bool protect = GetParam() == WorkKind::kProtect;
    ASSERT_TRUE(SplitWithRecovery(source_, 1 << 20, folder_, protect ? 0 : 1));
    fs::remove(FsPath(source_));
    if (GetParam() == WorkKind::kRepair) fs::remove(FsPath(folder_ + kSep + "002.div"));
    window_->OpenArgument(folder_);
    ASSERT_TRUE(JoinMode());
    if (protect) Get<QLineEdit>("txtRecovery")->setText("2");
  }
  static const char* ButtonName(WorkKind kind) {
    return kind == WorkKind::kVerify   ? "cmdVerify"
           : kind == WorkKind::kRepair ? "cmdRepair"
                                       : "cmdProtect";
  }
  QPushButton* Button() { return Get<QPushButton>(ButtonName(GetParam())); }
  // The other two buttons of the frame.
  std::vector<QWidget*> OtherButtons() {
    std::vector<QWidget*> others;
    for (WorkKind kind : {WorkKind::kVerify, WorkKind::kRepair, WorkKind::kProtect})
      if (kind != GetParam()) others.push_back(Get(ButtonName(kind)));
    return others;
  }
  QString Caption() {
    return Q(GetParam() == WorkKind::kVerify   ? "Проверить"
             : GetParam() == WorkKind::kRepair ? "Восстановить"
                                               : "Добавить");
  }
  QString Head() {
    return Q(GetParam() == WorkKind::kVerify   ? "Проверка: "
             : GetParam() == WorkKind::kRepair ? "Восстановление: "
                                               : "Добавление: ");
  }
};

TEST_P(SetWorkTest, ShowsProgressAndStopsLeavingTheSetAsItWas) {
  PrepareSet();
  Shown();
  const auto before = Tree(dir_.Path());
  Button()->click();
  ASSERT_TRUE(HeldAtFirstReport());
  EXPECT_TRUE(Status().startsWith(Head())) << Status().toStdString();
  EXPECT_EQ(Button()->text(), Q("Отмена"));
  EXPECT_TRUE(Button()->isEnabled());
  EXPECT_EQ(Get<QPushButton>("cmdJoin")->text(), Q("Склеить"));
  std::vector<QWidget*> locked = OtherButtons();
  for (QWidget* w : {Get("cmdJoin"), Get("Command2"), Get("txtRecovery"), Get("txtSubDir")})
    locked.push_back(w);
  for (QWidget* w : locked) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  Get<QPushButton>("cmdJoin")->click();  // locked: no second run
  EXPECT_FALSE(window_->Stopping());

  QTest::mouseClick(Button(), Qt::LeftButton);
  EXPECT_TRUE(window_->Stopping());
  gate_.Open();
  ASSERT_TRUE(WorkEnded());
  EXPECT_EQ(Status(), CancelledText(GetParam()));
  EXPECT_THAT(boxes_.shown, IsEmpty());
  EXPECT_EQ(Tree(dir_.Path()), before);
  EXPECT_EQ(Button()->text(), Caption());
  std::vector<QWidget*> unlocked = OtherButtons();
  for (QWidget* w :
       {static_cast<QWidget*>(Button()), Get("cmdJoin"), Get("Command2"), Get("txtRecovery")})
    unlocked.push_back(w);
  for (QWidget* w : unlocked) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_EQ(window_->windowTitle(), Q("Velmo  v1.1"));
}

TEST_P(SetWorkTest, RunsToItsEndAndSaysHowItWent) {
  PrepareSet();
  Button()->click();
  ASSERT_TRUE(HeldAtFirstReport());
  gate_.Open();
  ASSERT_TRUE(WorkEnded());
  ASSERT_EQ(boxes_.shown.size(), 1u);
  if (GetParam() == WorkKind::kVerify) {
    EXPECT_EQ(boxes_.shown[0].text, "Проверка пройдена: все куски целы, кусков: 4.");
  } else if (GetParam() == WorkKind::kProtect) {
    EXPECT_EQ(boxes_.shown[0].text,
              "Набор кусков проверен, все куски целы, кусков: 4. Куски восстановления "
              "записаны: 2.");
    EXPECT_EQ(RecoveryFilesIn(folder_).size(), 3u) << "the index and two recovery pieces";
  } else {
    EXPECT_EQ(boxes_.shown[0].text,
              "Набор кусков цел, кусков: 4.\n\nВосстановлены по кускам восстановления: "
              "002.div.");
    EXPECT_EQ(ReadFile(folder_ + kSep + "002.div"), Pattern(kLength).substr(1 << 20, 1 << 20));
  }
  EXPECT_EQ(Status(), Q(kStatusPressJoin));
}

TEST_P(SetWorkTest, CloseAsksFirstAndAQuitSignalStopsCleanly) {
  PrepareSet();
  Shown();
  const auto before = Tree(dir_.Path());
  Button()->click();
  ASSERT_TRUE(HeldAtFirstReport());
  boxes_.answer = kAnswerNo;
  EXPECT_FALSE(window_->close());
  ASSERT_EQ(boxes_.shown.size(), 1u);
  const char* const question =
      GetParam() == WorkKind::kVerify ? "Проверка ещё не закончена. Остановить её и закрыть окно?"
      : GetParam() == WorkKind::kRepair
          ? "Восстановление ещё не закончено. Остановить его и закрыть окно? Всё, что оно "
            "успело записать, будет удалено."
          : "Добавление кусков восстановления ещё не закончено. Остановить его и закрыть окно? "
            "Всё, что оно успело записать, будет удалено.";
  EXPECT_EQ(boxes_.shown[0],
            (MessageBoxRequest{question, " Velmo", kIconWarning, kButtonsYesNo, true}));
  EXPECT_TRUE(window_->Working());

  QuitSignals quit_signals;
  QObject::connect(&quit_signals, &QuitSignals::Received, window_.get(), &frmMain::StopAndClose);
  ASSERT_EQ(std::raise(SIGTERM), 0);
  ASSERT_TRUE(testing::WaitFor([this] { return window_->Stopping(); }));
  gate_.Open();
  ASSERT_TRUE(testing::WaitFor([this] { return !window_->isVisible(); }));
  EXPECT_EQ(boxes_.shown.size(), 1u) << "nothing more asked or told";
  EXPECT_EQ(Tree(dir_.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Window, SetWorkTest,
                         ::testing::Values(WorkKind::kVerify, WorkKind::kRepair,
                                           WorkKind::kProtect),
                         [](const ::testing::TestParamInfo<WorkKind>& info) {
                           return std::string(info.param == WorkKind::kVerify   ? "Verify"
                                              : info.param == WorkKind::kRepair ? "Repair"
                                                                                : "Protect");
                         });

struct CancelCase {
  WorkKind kind;
  bool by_escape;  // else by a click of the action button
};

void PrintTo(const CancelCase& c, std::ostream* out) {
  *out << (c.kind == WorkKind::kSplit ? "split" : "join")
       << (c.by_escape ? " by Esc" : " by button");
}

class CancelTest : public WorkFixture, public ::testing::WithParamInterface<CancelCase> {};

// A cancel stops the work, leaves no file of the run and an earlier set or file as it was, and
// says so in the status line, with no box.
TEST_P(CancelTest, TakesBackTheRunAndKeepsWhatWasThere) {
  const auto [kind, by_escape] = GetParam();
  Prepare(kind);
  if (kind == WorkKind::kSplit) {
    // An earlier set in the same folder, of other pieces.
    ASSERT_TRUE(testing::SplitBeforehand(source_, 700 << 10, folder_));
  } else {
    WriteFile(joined_, "an earlier file of that name");  // the recorder answers Yes to replace
  }
  Shown();
  const auto before = Tree(dir_.Path());
  Start(kind);
  ASSERT_TRUE(HeldAtFirstReport());
  if (by_escape)
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window_.get(),
                    Qt::Key_Escape);
  else
    QTest::mouseClick(ActionButton(kind), Qt::LeftButton);
  EXPECT_TRUE(window_->Stopping());
  gate_.Open();
  ASSERT_TRUE(WorkEnded());
  EXPECT_EQ(Tree(dir_.Path()), before);
  EXPECT_EQ(Status(), Q(kind == WorkKind::kSplit ? "Деление отменено." : "Склеивание отменено."));
  EXPECT_EQ(window_->windowTitle(), Q("Velmo  v1.1"));
  EXPECT_EQ(ActionButton(kind)->text(), Q(kind == WorkKind::kSplit ? "Разбить" : "Склеить"));
  if (kind == WorkKind::kSplit) {
    EXPECT_THAT(boxes_.shown, IsEmpty());
  } else {
    ASSERT_EQ(boxes_.shown.size(), 1u) << "only the question to replace the file";
    EXPECT_EQ(boxes_.shown[0].buttons, kButtonsYesNo);
  }
  EXPECT_TRUE(window_->isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    Window, CancelTest,
    ::testing::Values(CancelCase{WorkKind::kSplit, true}, CancelCase{WorkKind::kSplit, false},
                      CancelCase{WorkKind::kJoin, true}, CancelCase{WorkKind::kJoin, false}),
    [](const ::testing::TestParamInfo<CancelCase>& info) {
      return std::string(info.param.kind == WorkKind::kSplit ? "Split" : "Join") +
             (info.param.by_escape ? "ByEscape" : "ByButton");
    });

}  // namespace
}  // namespace velmo
