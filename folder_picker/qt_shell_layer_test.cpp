/*
 * Runs the picker through the real Qt chooser. BrowseForFolder blocks in the dialog's own event
 * loop, so a test arms WhenBrowserOpens first; its timer fires inside that loop, and the action
 * notes what the dialog shows and ends it. Locals captured by reference stay alive because the
 * test is still waiting in BrowseForFolder. The widgets need the QApplication to exist before a
 * fixture is built.
 */
#include "qt_shell_layer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "browse_for_folder.h"
#include "code_page.h"
#include "shell_layer.h"

namespace BrowseForFolerModule {
namespace {

// Once the browser is the active modal window, runs `act` on it; fails the test if it never is.
void WhenBrowserOpens(std::function<void(QFileDialog&)> act) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // Polls every 10 ms; the 500th empty try, after about 5 seconds, falls through to the failure.
    if (dialog == nullptr && ++*tries < 500) return;
    // Stopped before `act` runs, so no later tick can run it twice. The deletion is deferred
    // because this lambda belongs to the timer's own connection.
    timer->stop();
    timer->deleteLater();
    if (dialog == nullptr) {
      ADD_FAILURE() << "no browser opened";
      return;
    }
    act(*dialog);
  });
  timer->start();
}

// The same conversion PathFromItemList applies, so expected and returned texts compare byte for
// byte.
std::string Text(const QString& path) {
  return QDir::toNativeSeparators(path).toUtf8().toStdString();
}

class QtShellLayerTest : public testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running. The folder's name has a space, so each
  // test that passes start_ also covers that.
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    ASSERT_TRUE(QDir(root_.path()).mkpath("start folder"));
    start_ = QDir(root_.path()).absoluteFilePath("start folder");
  }

  QTemporaryDir root_;
  QString start_;
  QWidget owner_;
};

TEST_F(QtShellLayerTest, OpensOnTheStartFolderAndReturnsItWhenAccepted) {
  const auto shell = MakeQtShellLayer(&owner_);
  QString title;
  QString opened_on;
  QWidget* parent = nullptr;
  bool modal = false;
  WhenBrowserOpens([&](QFileDialog& dialog) {
    title = dialog.windowTitle();
    opened_on = dialog.directory().absolutePath();
    parent = dialog.parentWidget();
    modal = dialog.isModal();
    static_cast<QDialog&>(dialog).accept();  // QFileDialog::accept, through the public base
  });
  // With a trailing separator, which the picker drops before sending.
  const std::string chosen =
      BrowseForFolder(Text(start_) + velmo::kSep, "Выберите директорию", *shell);
  // Nothing is picked in the dialog, so accepting it returns the folder it was opened on.
  EXPECT_EQ(chosen, Text(start_));
  EXPECT_EQ(opened_on, start_);
  EXPECT_EQ(title, QString::fromUtf8("Выберите директорию"));
  EXPECT_EQ(parent, &owner_);
  EXPECT_TRUE(modal);
}

TEST_F(QtShellLayerTest, EmptyPromptShowsTheDefaultTitle) {
  const auto shell = MakeQtShellLayer(&owner_);
  QString title;
  WhenBrowserOpens([&](QFileDialog& dialog) {
    title = dialog.windowTitle();
    dialog.reject();
  });
  BrowseForFolder(Text(start_), "", *shell);
  EXPECT_EQ(title, "Please, Select a folder.");
}

TEST_F(QtShellLayerTest, CancelGivesTheEmptyText) {
  const auto shell = MakeQtShellLayer(&owner_);
  WhenBrowserOpens([](QFileDialog& dialog) { dialog.reject(); });
  EXPECT_EQ(BrowseForFolder(Text(start_), "p", *shell), "");
}

TEST_F(QtShellLayerTest, StartTextNamingNoFolderKeepsTheBrowsersOwnSelection) {
  // A relative text that happens to match a folder under the working directory is not a folder
  // path: the browser must not open on it.
  const QString previous = QDir::currentPath();
  // Makes "start folder" resolve to an existing folder, so only the browser's demand for an
  // absolute path can turn it down.
  ASSERT_TRUE(QDir::setCurrent(root_.path()));
  const auto shell = MakeQtShellLayer(&owner_);
  QString opened_on;
  WhenBrowserOpens([&](QFileDialog& dialog) {
    opened_on = dialog.directory().absolutePath();
    dialog.reject();
  });
  BrowseForFolder("start folder", "p", *shell);
  // The working directory belongs to the whole process, so it is put back before the check and the
  // tests that follow.
  QDir::setCurrent(previous);
  EXPECT_NE(opened_on, start_);
}

// The dialog is a child of the owner and is deleted with it; ShowBrowser sees its guard pointer
// become null and returns kNone. The owner is on the heap because the action deletes it, which the
// fixture's owner_ member would not survive.
TEST_F(QtShellLayerTest, OwnerClosedWhileOpenGivesTheEmptyText) {
  auto* owner = new QWidget;
  const auto shell = MakeQtShellLayer(owner);
  WhenBrowserOpens([owner](QFileDialog&) { delete owner; });
  EXPECT_EQ(BrowseForFolder(Text(start_), "p", *shell), "");
}

TEST_F(QtShellLayerTest, UnknownItemListHasNoPath) {
  // A new layer holds no lists until a browser is accepted, so both handles below miss its map.
  const auto shell = MakeQtShellLayer(&owner_);
  EXPECT_EQ(shell->PathFromItemList(ItemList::kNone), std::nullopt);
  EXPECT_EQ(shell->PathFromItemList(ItemList{42}), std::nullopt);
  shell->FreeItemList(ItemList{42});  // freeing what is not held is harmless
}

}  // namespace
}  // namespace BrowseForFolerModule
