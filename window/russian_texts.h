// Qt's own texts in Russian, beside the program's.
#pragma once

class QFileDialog;

namespace velmo {

// Installs Qt's Russian translation (qtbase_ru) whatever the system locale, so the buttons of
// message boxes, the Open dialog and the folder picker speak the window's language. False when
// the translation is not installed; Qt's English texts stay then. Every file dialog that opens
// afterwards is fitted to the longer texts (FitFileDialog).
bool InstallRussianQtTexts();

// Gives a non-native file dialog's side bar and its size, type and date columns the width their
// texts need, and the name column the rest.
void FitFileDialog(QFileDialog& dialog);

}  // namespace velmo
