#include "qt_open_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "path_text.h"
#include "qt_message_boxes.h"
#include "qt_settings.h"
#include "test_dir.h"
#include "window_fakes.h"

namespace velmo {
namespace {

using testing::TestDir;
using testing::WaitFor;
using testing::WriteFile;

// The names the dialog's model offers in `folder`.
QStringList Offered(QFileSystemModel& model, const QString& folder) {
  const QModelIndex root = model.index(folder);
  QStringList names;
  for (int i = 0; i < model.rowCount(root); ++i) names << model.index(i, 0, root).data().toString();
  names.sort();
  return names;
}

// "*.*" offers every file, with an extension or without, also after the entry is chosen again.
TEST(QtOpenDialogTest, AllFilesEntryMatchesEveryFile) {
  TestDir dir;
  for (const char* name : {"README", "film.avi"}) WriteFile(dir.Path(name), "x");
  QFileDialog dialog;
  OpenDialogRequest request;
  request.DialogTitle = QString::fromUtf8("Кодер");
  request.Filter = QString::fromUtf8("Все файлы (*.*)|*.*");
  request.Flags = kOfnHideReadOnly;
  request.CancelError = true;
  request.start_folder = QStringFromPathText(dir.Path());
  ConfigureOpenDialog(dialog, request);
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Кодер"));
  EXPECT_EQ(dialog.nameFilters(), QStringList({QString::fromUtf8("Все файлы (*.*)")}));
  EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);

  auto* model = dialog.findChild<QFileSystemModel*>();
  ASSERT_NE(model, nullptr);
  const QString folder = QStringFromPathText(dir.Path());
  const QStringList both = {"README", "film.avi"};
  EXPECT_TRUE(WaitFor([&] { return Offered(*model, folder) == both; }))
      << Offered(*model, folder).join(",").toStdString();
  dialog.selectNameFilter(dialog.nameFilters().front());
  emit dialog.filterSelected(dialog.nameFilters().front());
  EXPECT_TRUE(WaitFor([&] { return Offered(*model, folder) == both; }));
}

// Each request becomes a QMessageBox with its text, title, icon and buttons; the answer
// comes back as the request's code.
TEST(QtMessageBoxesTest, ShowsTheRequest) {
  struct Case {
    int icon;
    int buttons;
    QMessageBox::StandardButton press;
    QMessageBox::Icon qt_icon;
    int answer;
  };
  const Case cases[] = {
      {kIconError, kButtonsOk, QMessageBox::Ok, QMessageBox::Critical, kAnswerOk},
      {kIconWarning, kButtonsOk, QMessageBox::Ok, QMessageBox::Warning, kAnswerOk},
      {kIconInformation, kButtonsYesNo, QMessageBox::Yes, QMessageBox::Information, kAnswerYes},
      {kIconInformation, kButtonsYesNo, QMessageBox::No, QMessageBox::Information, kAnswerNo},
  };
  QtMessageBoxes boxes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons shown_buttons;
    Qt::TextFormat format = Qt::AutoText;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      format = box->textFormat();
      shown_buttons = box->standardButtons();
      box->button(c.press)->click();
    });
    const int answer = boxes.Show({"<b>/tmp/Видео</b>", " Velmo", c.icon, c.buttons});
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(title, " Velmo");
    EXPECT_EQ(text, QString::fromUtf8("<b>/tmp/Видео</b>"));
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(icon, c.qt_icon);
    EXPECT_EQ(shown_buttons, c.buttons == kButtonsYesNo
                                 ? (QMessageBox::Yes | QMessageBox::No)
                                 : QMessageBox::StandardButtons(QMessageBox::Ok));
  }
}

// Enter gives the default button's answer: No for a question whose Yes destroys or replaces
// something, Yes for the rest.
TEST(QtMessageBoxesTest, EnterAnswersNoWhereYesWouldDestroy) {
  QtMessageBoxes boxes;
  for (const bool default_no : {true, false}) {
    SCOPED_TRACE(default_no);
    bool no_is_default = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      no_is_default =
          static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::No);
      QTest::keyClick(box, Qt::Key_Return);
    });
    // Should Enter press nothing, the box must not stay open for ever.
    QTimer::singleShot(3000, [] {
      if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    const int answer = boxes.Show({"Заменить?", " Velmo", kIconWarning, kButtonsYesNo, default_no});
    EXPECT_EQ(no_is_default, default_no);
    EXPECT_EQ(answer, default_no ? kAnswerNo : kAnswerYes);
  }
}

// The file dialogs keep nothing under the user's configuration folder (the tests' main keeps
// Qt's settings as the program does; HOME is the tests' own folder).
TEST(QtSettingsTest, TheOpenDialogWritesNothingUnderHome) {
  const std::filesystem::path home = testing::FsPath(qEnvironmentVariable("HOME").toStdString());
  ASSERT_FALSE(home.empty());
  TestDir dir;
  WriteFile(dir.Path("film.avi"), "x");
  OpenDialogRequest request;
  request.Filter = QString::fromUtf8("Все файлы (*.*)|*.*");
  request.start_folder = QStringFromPathText(dir.Path());
  QTimer::singleShot(200, [] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
      dialog->reject();
  });
  QtOpenDialog open_dialog;
  EXPECT_EQ(open_dialog.ShowOpen(request), std::nullopt);
  // Windows keeps that format in the registry, which no path leads away from.
  if (kSep == '/') {
    QSettings settings(QSettings::UserScope, QStringLiteral("QtProject"));
    settings.setValue(QStringLiteral("probe"), 1);
    settings.sync();
    EXPECT_NE(settings.status(), QSettings::NoError);
  }
  std::vector<std::string> written;
  for (const auto& e : std::filesystem::recursive_directory_iterator(home))
    written.push_back(testing::PathText(e.path()));
  EXPECT_TRUE(written.empty()) << ::testing::PrintToString(written);
}

}  // namespace
}  // namespace velmo
