#include "qt_settings.h"

#include <QSettings>

#include "platform.h"

namespace velmo {

void KeepQtSettingsUnwritten() {
  // A folder below the null device can never be made: reads find nothing, writes fail quietly.
  // (Windows keeps the native format in the registry, where no path leads.)
  const QString nowhere = QString::fromLatin1(kSep == '\\' ? "\\\\.\\NUL" : "/dev/null");
  QSettings::setDefaultFormat(QSettings::IniFormat);
  for (QSettings::Format format : {QSettings::IniFormat, QSettings::NativeFormat})
    QSettings::setPath(format, QSettings::UserScope, nowhere);
}

}  // namespace velmo
