/*
 * Converts between UTF-8 std::string and QString, passing the length so embedded zeros survive.
 */
#include "path_text.h"


namespace velmo {

QString QStringFromPathText(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string PathTextFromQString(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace velmo
