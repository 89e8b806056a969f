#include "qt_set_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

namespace velmo {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Made whole rather than field by field: MinGW's GCC 12 at -O3 takes the assignment of a short
// literal to a string for an overlapping copy (-Wrestrict).
SetChoiceRequest ThreeSets() {
  return {"Выбор набора кусков",
          "В каталоге /tmp/<b>наборы</b>/ несколько наборов кусков. Какой из них склеить?",
          "Склеить",
          {{"001.div…", "фильм.mkv", "1,4 ГБ", 1071},
           {"отчёт.001…", "отчёт.pdf", "3,2 МБ", 4},
           {"xaa…", "", "700 Б", 2}}};
}

NameRequest AskingName() {
  return {"Имя склеенного файла", "В наборе кусков «xaa…» не записано имя файла.", "x", "Склеить",
          [](const std::string& name) {
            return name.find(':') == std::string::npos ? std::string() : "в имени есть знак «:»";
          }};
}

// Runs `step` on the dialog once it is open, and closes whatever is still open after 3 s.
void OnceOpen(const std::function<void(QDialog&)>& step) {
  QTimer::singleShot(0, [step] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) step(*dialog);
  });
  QTimer::singleShot(3000, [] {
    if (QWidget* open = QApplication::activeModalWidget()) open->close();
  });
}

// One row a set: its label, the name it records ("не записано" where none), its size and
// pieces; the first is chosen, texts are shown as written, never as markup.
TEST(QtSetDialogsTest, TheListShowsEachSet) {
  SetChoiceDialog dialog(ThreeSets(), nullptr);
  EXPECT_EQ(dialog.windowTitle(), Q("Выбор набора кусков"));
  auto* list = dialog.findChild<QTreeWidget*>("sets");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->headerItem()->text(0), Q("Набор"));
  EXPECT_EQ(list->headerItem()->text(1), Q("Имя файла"));
  EXPECT_EQ(list->headerItem()->text(2), Q("Размер"));
  EXPECT_EQ(list->headerItem()->text(3), Q("Кусков"));
  const QTreeWidgetItem* first = list->topLevelItem(0);
  EXPECT_EQ(first->text(0), Q("001.div…"));
  EXPECT_EQ(first->text(1), Q("фильм.mkv"));
  EXPECT_EQ(first->text(2), Q("1,4 ГБ"));
  EXPECT_EQ(first->text(3), Q("1071"));
  EXPECT_EQ(list->topLevelItem(2)->text(1), Q("не записано"));
  EXPECT_EQ(dialog.Chosen(), 0);
  auto* accept = dialog.findChild<QPushButton*>("accept");
  ASSERT_NE(accept, nullptr);
  EXPECT_EQ(accept->text(), Q("Склеить"));
  bool plain = false;
  for (QLabel* label : dialog.findChildren<QLabel*>())
    if (label->text().remove(QChar(0x200B)).contains(Q("<b>наборы</b>")))
      plain = label->textFormat() == Qt::PlainText;
  EXPECT_TRUE(plain);
}

// The chosen row comes back, by the button, by Enter or by a double click; a cancel is none.
TEST(QtSetDialogsTest, TheChosenSetComesBack) {
  QtSetDialogs dialogs;
  OnceOpen([](QDialog& dialog) {
    auto* list = dialog.findChild<QTreeWidget*>("sets");
    list->setCurrentItem(list->topLevelItem(2));
    dialog.findChild<QPushButton*>("accept")->click();
  });
  EXPECT_EQ(dialogs.ChooseSet(ThreeSets()), std::optional<std::size_t>(2));
  OnceOpen([](QDialog& dialog) {
    auto* list = dialog.findChild<QTreeWidget*>("sets");
    list->setCurrentItem(list->topLevelItem(1));
    QTest::keyClick(list, Qt::Key_Return);
  });
  EXPECT_EQ(dialogs.ChooseSet(ThreeSets()), std::optional<std::size_t>(1));
  OnceOpen([](QDialog& dialog) {
    auto* list = dialog.findChild<QTreeWidget*>("sets");
    emit list->itemDoubleClicked(list->topLevelItem(2), 0);
  });
  EXPECT_EQ(dialogs.ChooseSet(ThreeSets()), std::optional<std::size_t>(2));
  OnceOpen([](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
  EXPECT_EQ(dialogs.ChooseSet(ThreeSets()), std::nullopt);
}

// The field starts with the suggestion, chosen whole; the button waits for a name the system
// can hold, and what is wrong with a typed one is said below the field.
TEST(QtSetDialogsTest, TheNameDialogTakesOnlyANameTheSystemCanHold) {
  NameDialog dialog(AskingName(), nullptr);
  auto* field = dialog.findChild<QLineEdit*>("name");
  auto* why = dialog.findChild<QLabel*>("why");
  auto* accept = dialog.findChild<QPushButton*>("accept");
  ASSERT_NE(field, nullptr);
  ASSERT_NE(why, nullptr);
  ASSERT_NE(accept, nullptr);
  EXPECT_EQ(field->text(), Q("x"));
  EXPECT_EQ(field->selectedText(), Q("x"));
  EXPECT_TRUE(accept->isEnabled());
  EXPECT_TRUE(why->isHidden());
  field->setText(Q("a:b.txt"));
  EXPECT_FALSE(accept->isEnabled());
  EXPECT_FALSE(why->isHidden());
  EXPECT_EQ(why->text(), Q("в имени есть знак «:»"));
  field->clear();
  EXPECT_FALSE(accept->isEnabled());
  EXPECT_TRUE(why->isHidden()) << "an empty field needs no words";
  field->setText(Q("Отчёт.pdf"));
  EXPECT_TRUE(accept->isEnabled());
  EXPECT_TRUE(why->isHidden());
}

TEST(QtSetDialogsTest, TheNameGivenComesBack) {
  QtSetDialogs dialogs;
  OnceOpen([](QDialog& dialog) {
    dialog.findChild<QLineEdit*>("name")->setText(Q("Отчёт.pdf"));
    QTest::keyClick(dialog.findChild<QLineEdit*>("name"), Qt::Key_Return);
  });
  EXPECT_EQ(dialogs.AskName(AskingName()), std::optional<std::string>("Отчёт.pdf"));
  // Enter on a name the system cannot hold takes nothing: the dialog stays open.
  OnceOpen([](QDialog& dialog) {
    auto* field = dialog.findChild<QLineEdit*>("name");
    field->setText(Q("a:b"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    dialog.reject();
  });
  EXPECT_EQ(dialogs.AskName(AskingName()), std::nullopt);
}

}  // namespace
}  // namespace velmo
