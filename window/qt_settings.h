// Qt's file dialogs remember their last folder and view in QtProject.conf under the user's
// configuration folder. The window keeps nothing between runs, so their settings go where
// nothing can be written. On Windows that format's settings live in the registry, which no
// path leads away from: there the dialogs remember them under HKCU\Software\QtProject.
#pragma once

namespace velmo {

// Call before the first dialog; for the process.
void KeepQtSettingsUnwritten();

}  // namespace velmo
