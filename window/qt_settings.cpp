#include "qt_settings.h"

#include <QSettings>

namespace velmo {

void KeepQtSettingsUnwritten() {
  // A folder below /dev/null can never be made: reads find nothing, writes fail quietly.
  const QString nowhere = QStringLiteral("/dev/null");
  QSettings::setDefaultFormat(QSettings::IniFormat);
  for (QSettings::Format format : {QSettings::IniFormat, QSettings::NativeFormat})
    QSettings::setPath(format, QSettings::UserScope, nowhere);
}

}  // namespace velmo
