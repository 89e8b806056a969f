#include "frm_main.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <memory>

#include "code_page.h"
#include "controls.h"
#include "message_box_recorder.h"
#include "path_text.h"
#include "test_dir.h"
#include "window_fakes.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::FakeOpenDialog;
using testing::FakePicker;
using ::testing::IsEmpty;
using testing::Pattern;
using testing::ReadFile;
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
  WindowTest() : window_(std::make_unique<frmMain>(dialog_, boxes_, picker_.Fn())) {}

  template <typename T = QWidget>
  T* Get(const char* name) {
    T* w = window_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  bool JoinMode() { return !Get("cmdJoin")->isHidden(); }
  QString Status() { return Get<QLabel>("Po")->text(); }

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
  EXPECT_EQ(window_->size(), QSize(345, 353));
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
    EXPECT_TRUE(w->toolTip().isEmpty());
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
  EXPECT_EQ(order, QStringList({"optSameDir", "optSubDir", "txtSubDir", "txtAmountOfBytes", "File1",
                                "cmdJoin", "cmdStart", "Command1"}));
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
  EXPECT_EQ(Status(), Q(kStatusChooseFile));
  EXPECT_FALSE(Get("txtAmountOfBytes")->isEnabled());
  EXPECT_FALSE(Get("cmdStart")->isEnabled());
  EXPECT_EQ(Get<QLabel>("lblPath")->text(), Q(kNoFileChosen));

  // A choice.
  const QString file = kSepText + "video" + kSepText + "film.avi";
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
  EXPECT_EQ(dialog_.requests.back().start_folder, kSepText + "video");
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
  for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename());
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

  fs::create_directory(dir.Path("pieces"));
  picker_.answer = dir.Path("pieces");
  join->click();  // a folder with no pieces
  EXPECT_THAT(boxes_.shown, ElementsAre(kNoPieces));
  join->click();
  EXPECT_EQ(picker_.calls.back().first, dir.Path("pieces"));
}

}  // namespace
}  // namespace velmo
