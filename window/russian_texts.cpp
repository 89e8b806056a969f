#include "russian_texts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QListView>
#include <QLocale>
#include <QSplitter>
#include <QTranslator>
#include <QTreeView>

namespace velmo {

namespace {

// Qt lays out its file dialogs for the English texts; the Russian ones are longer ("Компьютер",
// "Неизвестно"). As each opens, its side bar and columns get the room their texts need.
class FileDialogFitter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show)
      if (auto* dialog = qobject_cast<QFileDialog*>(watched)) FitFileDialog(*dialog);
    return false;
  }
};

}  // namespace

void FitFileDialog(QFileDialog& dialog) {
  if (auto* tree = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int i = 1; i < header->count(); ++i)
      header->setSectionResizeMode(i, QHeaderView::ResizeToContents);
  }
  auto* side = dialog.findChild<QListView*>(QStringLiteral("sidebar"));
  auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
  if (side == nullptr || splitter == nullptr || splitter->count() != 2) return;
  const int want = side->sizeHintForColumn(0) + 2 * side->frameWidth() + 4;
  QList<int> sizes = splitter->sizes();
  if (sizes[0] >= want) return;
  sizes[1] -= want - sizes[0];
  sizes[0] = want;
  splitter->setSizes(sizes);
}

bool InstallRussianQtTexts() {
  auto* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  auto* texts = new QTranslator(app);
  if (!texts->load(QStringLiteral("qtbase_ru"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete texts;
    return false;
  }
  // Names that Qt takes from the default locale (file types in the dialogs) follow as well.
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  app->installEventFilter(new FileDialogFitter(app));
  return QCoreApplication::installTranslator(texts);
}

}  // namespace velmo
