#include "path_text.h"

#include "platform.h"

namespace velmo {

QString QStringFromPathText(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string PathTextFromQString(const QString& text) { return text.toUtf8().toStdString(); }

std::string AbsolutePathText(const std::string& path) {
  const std::string text = os::IsAbsolute(path) ? path : os::CurrentFolder() + path;
  std::string clean;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(kSep, start);
    if (end == std::string::npos) end = text.size();
    const std::string level = text.substr(start, end - start);
    if (start == 0 && !level.empty())
      clean = level;  // a drive, where paths have one
    else if (!level.empty() && level != ".")
      clean += kSep + level;
    start = end + 1;
  }
  return clean.empty() || clean.back() == ':' ? clean + kSep : clean;
}

}  // namespace velmo
