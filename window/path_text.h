// The one place where the window's QString meets the core's path text (UTF-8 on every system).
#pragma once

#include <QString>
#include <string>

namespace velmo {

// Path text (and any core text that may carry path text) to a QString for display.
QString QStringFromPathText(const std::string& text);

// A QString from a control or a dialog to path text for the core.
std::string PathTextFromQString(const QString& text);

}  // namespace velmo
