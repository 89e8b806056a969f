#include "qt_shell_layer.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QShowEvent>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <map>

#include "shell_layer.h"

namespace BrowseForFolerModule {

namespace {

// The browser: a non-native directory chooser that calls the request's callback once it has
// opened, and takes BFFM_SETSELECTIONA from it.
class BrowserDialog final : public QFileDialog, public BrowserWindow {
 public:
  BrowserDialog(QWidget* owner, const BrowseRequest& request)
      : QFileDialog(owner), request_(request) {
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::ShowDirsOnly);
    setFileMode(QFileDialog::Directory);
    setAcceptMode(QFileDialog::AcceptOpen);
    // Program texts are UTF-8 in the source; paths go through QFile's 8-bit conversion below.
    setWindowTitle(QString::fromUtf8(request.title));
  }

  std::intptr_t Send(unsigned message, std::intptr_t parameter, const void* data) override {
    if (message != BFFM_SETSELECTIONA || parameter == 0 || data == nullptr) return 0;
    const QString path = QString::fromUtf8(static_cast<const char*>(data));
    // Only a full path names a folder; anything else leaves the browser's own selection.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isAbsolute() || !info.isDir()) return 0;
    setDirectory(info.absoluteFilePath());
    return 1;
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QFileDialog::showEvent(event);
    if (initialized_) return;
    initialized_ = true;
    if (request_.callback != nullptr) {
      request_.callback(this, BFFM_INITIALIZED, 0, request_.callback_data);
    }
  }

 private:
  const BrowseRequest& request_;
  bool initialized_ = false;
};

class QtShellLayer final : public ShellLayer {
 public:
  explicit QtShellLayer(QWidget* owner) : owner_(owner) {}

  ItemList ShowBrowser(const BrowseRequest& request) override {
    // On the heap with a guard: closing the owner while the browser is open deletes it.
    QPointer<BrowserDialog> dialog = new BrowserDialog(owner_, request);
    const int outcome = dialog->exec();
    if (dialog.isNull()) return ItemList::kNone;
    const QList<QUrl> chosen = dialog->selectedUrls();
    delete dialog.data();
    if (outcome != QDialog::Accepted || chosen.isEmpty()) return ItemList::kNone;
    const ItemList list{next_handle_++};
    items_.emplace(list, chosen.front());
    return list;
  }

  std::optional<std::string> PathFromItemList(ItemList list) override {
    const auto item = items_.find(list);
    if (item == items_.end() || !item->second.isLocalFile()) return std::nullopt;
    const QString path = QDir::toNativeSeparators(item->second.toLocalFile());
    if (path.isEmpty()) return std::nullopt;
    return path.toUtf8().toStdString();
  }

  void FreeItemList(ItemList list) override { items_.erase(list); }

 private:
  QPointer<QWidget> owner_;
  std::map<ItemList, QUrl> items_;  // the lists not yet freed
  std::uintptr_t next_handle_ = 1;
};

}  // namespace

std::unique_ptr<ShellLayer> MakeQtShellLayer(QWidget* owner) {
  return std::make_unique<QtShellLayer>(owner);
}

}  // namespace BrowseForFolerModule
