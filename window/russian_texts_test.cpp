#include "russian_texts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "qt_open_dialog.h"
#include "window_fakes.h"

namespace velmo {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Shown, every button and label of `dialog` is at least as wide as its text needs.
void ExpectNothingClipped(QWidget& dialog) {
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
    if (!b->isVisible()) continue;
    EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(QString(b->text()).remove('&')));
  }
  for (QLabel* l : dialog.findChildren<QLabel*>()) {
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
  EXPECT_EQ(dialog.findChild<QLabel*>("fileNameLabel")->text(), Q("&Имя файла:"));
  EXPECT_EQ(dialog.findChild<QLabel*>("lookInLabel")->text(), Q("Перейти к:"));
  QStringList buttons;
  for (QPushButton* b : dialog.findChildren<QPushButton*>()) buttons << b->text();
  EXPECT_TRUE(buttons.contains(Q("&Открыть")));
  EXPECT_TRUE(buttons.contains(Q("Отмена")));
  ExpectNothingClipped(dialog);
}

}  // namespace
}  // namespace velmo
