// Qt's file dialogs remember their last folder and view in QtProject.conf under the user's
// configuration folder. The window keeps nothing between runs, so their settings go where
// nothing can be written.
#pragma once

namespace velmo {

// Call before the first dialog; for the process.
void KeepQtSettingsUnwritten();

}  // namespace velmo
