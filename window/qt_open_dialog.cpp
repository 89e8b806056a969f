#include "qt_open_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>

namespace velmo {

namespace {

// "Все файлы (*.*)|*.*" -> Qt's "Все файлы (*.*)", and whether some entry means every file.
QStringList QtNameFilters(const QString& filter, bool& matches_all) {
  QStringList out;
  const QStringList parts = filter.split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& description = parts[i];
    const QString& pattern = parts[i + 1];
    if (pattern == QLatin1String("*.*") || pattern == QLatin1String("*")) matches_all = true;
    // The description is shown as given; Qt takes the patterns from its parentheses.
    out << (description.contains(QLatin1Char('(')) ? description
                                                   : description + " (" + pattern + ")");
  }
  return out;
}

}  // namespace

void ConfigureOpenDialog(QFileDialog& dialog, const OpenDialogRequest& request) {
  // Our own dialog on every platform: the "*.*" widening below needs its model.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setWindowTitle(request.DialogTitle);
  if (!request.start_folder.isEmpty()) dialog.setDirectory(request.start_folder);
  // Flags: this dialog has no read-only check box to hide.
  bool matches_all = false;
  const QStringList filters = QtNameFilters(request.Filter, matches_all);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!matches_all) return;
  auto* model = dialog.findChild<QFileSystemModel*>();
  if (model == nullptr) return;
  const auto widen = [model] { model->setNameFilters({QStringLiteral("*")}); };
  widen();
  // Choosing the entry again makes the dialog put back its own reading of the pattern.
  QObject::connect(&dialog, &QFileDialog::filterSelected, model, widen);
}

std::optional<QString> QtOpenDialog::ShowOpen(const OpenDialogRequest& request) {
  QFileDialog dialog(QApplication::activeWindow());
  ConfigureOpenDialog(dialog, request);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return QDir::toNativeSeparators(files.front());
}

}  // namespace velmo
