#include "russian_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace velmo {

bool InstallRussianQtTexts() {
  auto* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  auto* texts = new QTranslator(app);
  if (!texts->load(QStringLiteral("qtbase_ru"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete texts;
    return false;
  }
  return QCoreApplication::installTranslator(texts);
}

}  // namespace velmo
