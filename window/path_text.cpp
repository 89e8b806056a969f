#include "path_text.h"

#include <QFile>

namespace velmo {

QString QStringFromPathText(const std::string& text) {
  return QFile::decodeName(QByteArray::fromStdString(text));
}

std::string PathTextFromQString(const QString& text) {
  return QFile::encodeName(text).toStdString();
}

}  // namespace velmo
