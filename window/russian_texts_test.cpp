/*
 * Checks real dialogs with Qt's Russian texts installed: what a message box and the Open dialog
 * say, whether their buttons and labels have room, and whether an opening file dialog widens its
 * side bar and columns. Each test installs the translation before it makes a dialog, because the
 * texts and the fitting reach dialogs opened afterwards. Widths are measured only after the window
 * is exposed, when its layout has been applied.
 */
#include "russian_texts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTreeView>
#include <filesystem>

#include "path_text.h"
#include "qt_open_dialog.h"
#include "test_dir.h"
#include "window_fakes.h"

namespace velmo {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Shown, every button and label of `dialog` is at least as wide as its text needs.
void ExpectNothingClipped(QWidget& dialog) {
  dialog.show();
  // A fatal assertion leaves only this helper; the calling test goes on.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
    if (!b->isVisible()) continue;
    EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    // '&' marks the shortcut letter and is not drawn, so "&Да" is measured as "Да".
    EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(QString(b->text()).remove('&')));
  }
  for (QLabel* l : dialog.findChildren<QLabel*>()) {
    // A wrapping label may rightly be narrower than its text on one line.
    if (!l->isVisible() || l->text().isEmpty() || l->wordWrap()) continue;
    EXPECT_GE(l->contentsRect().width(),
              l->fontMetrics().horizontalAdvance(QString(l->text()).remove('&')))
        << l->text().toStdString();
  }
}

// Qt's texts come in Russian whatever the locale the tests run under (C.UTF-8 here).
TEST(RussianTextsTest, QtTextsAreRussianAndFit) {
  ASSERT_TRUE(InstallRussianQtTexts());

  QMessageBox box(QMessageBox::Warning, " Velmo", "?", QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(box.button(QMessageBox::Yes)->text(), Q("&Да"));
  EXPECT_EQ(box.button(QMessageBox::No)->text(), Q("&Нет"));
  ExpectNothingClipped(box);

  QFileDialog dialog;
  ConfigureOpenDialog(dialog, {Q("Кодер"), Q("Все файлы (*.*)|*.*"), kOfnHideReadOnly, true, {}});
  // The object names are those of Qt's own widget dialog; a native dialog has no such children to
  // find.
  EXPECT_EQ(dialog.findChild<QLabel*>("fileNameLabel")->text(), Q("&Имя файла:"));
  EXPECT_EQ(dialog.findChild<QLabel*>("lookInLabel")->text(), Q("Перейти к:"));
  QStringList buttons;
  for (QPushButton* b : dialog.findChildren<QPushButton*>()) buttons << b->text();
  EXPECT_TRUE(buttons.contains(Q("&Открыть")));
  EXPECT_TRUE(buttons.contains(Q("Отмена")));
  ExpectNothingClipped(dialog);
}

// The side bar's places and the size, type and date of every entry show whole.
TEST(RussianTextsTest, FileDialogColumnsFitTheirTexts) {
  ASSERT_TRUE(InstallRussianQtTexts());
  testing::TestDir dir;
  // A file and a folder give rows with different size and type texts; the wait below counts
  // exactly these two entries.
  testing::WriteFile(dir.Path("Фильм.bin"), std::string(5000, 'x'));
  std::filesystem::create_directory(testing::FsPath(dir.Path("Куски")));
  QFileDialog dialog;
  ConfigureOpenDialog(dialog, {Q("Кодер"), Q("Все файлы (*.*)|*.*"), kOfnHideReadOnly, true,
                               QStringFromPathText(dir.Path())});
  auto* tree = dialog.findChild<QTreeView*>("treeView");
  auto* model = dialog.findChild<QFileSystemModel*>();
  auto* splitter = dialog.findChild<QSplitter*>("splitter");
  ASSERT_TRUE(tree && model && splitter);
  // Narrow, as a state Qt saved from an earlier dialog may leave them.
  for (int column = 1; column < tree->header()->count(); ++column)
    tree->header()->resizeSection(column, 20);
  // The squeeze comes before show(), so it is the opening that has to widen the side bar and
  // columns again.
  splitter->setSizes({30, 600});
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  const QModelIndex root = model->index(QStringFromPathText(dir.Path()));
  // QFileSystemModel reads a folder on another thread, so the rows arrive some time after the
  // dialog shows.
  ASSERT_TRUE(testing::WaitFor([&] { return model->rowCount(root) == 2; }));
  QApplication::processEvents();
  for (int row = 0; row < 2; ++row)
    for (int column = 1; column < tree->header()->count(); ++column) {
      const QModelIndex cell = model->index(row, column, root);
      EXPECT_GE(tree->header()->sectionSize(column), tree->sizeHintForIndex(cell).width())
          << cell.data().toString().toStdString();
    }
  auto* side = dialog.findChild<QListView*>("sidebar");
  ASSERT_NE(side, nullptr);
  for (int row = 0; row < side->model()->rowCount(); ++row) {
    const QModelIndex item = side->model()->index(row, 0);
    // The text must end inside the viewport: an item starting at 4 that needs 120 pixels takes a
    // viewport of at least 124.
    EXPECT_LE(side->visualRect(item).left() + side->sizeHintForIndex(item).width(),
              side->viewport()->width())
        << item.data().toString().toStdString();
  }
}

}  // namespace
}  // namespace velmo
