// Qt's own texts in Russian, beside the program's.
#pragma once

namespace velmo {

// Installs Qt's Russian translation (qtbase_ru) whatever the system locale, so the buttons of
// message boxes, the Open dialog and the folder picker speak the window's language. False when
// the translation is not installed; Qt's English texts stay then.
bool InstallRussianQtTexts();

}  // namespace velmo
