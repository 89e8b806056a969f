#include "path_text.h"

#include "clean_path.h"
#include "platform.h"

namespace velmo {

QString QStringFromPathText(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string PathTextFromQString(const QString& text) { return text.toUtf8().toStdString(); }

std::string AbsolutePathText(const std::string& path) {
  const std::string text = os::IsAbsolute(path) ? path : os::CurrentFolder() + path;
  return CleanPathText(text);
}

}  // namespace velmo
