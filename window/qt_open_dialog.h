// The Open dialog on Qt: a modal QFileDialog.
#pragma once

#include "open_dialog.h"

class QFileDialog;

namespace velmo {

// Gives `dialog` the request's title, filter and folder. Qt reads "*.*" as "names with a dot";
// here it keeps its usual meaning, every file, with an extension or without.
void ConfigureOpenDialog(QFileDialog& dialog, const OpenDialogRequest& request);

// Parented to the active window, so it is modal over it.
class QtOpenDialog : public OpenDialog {
 public:
  std::optional<QString> ShowOpen(const OpenDialogRequest& request) override;
};

}  // namespace velmo
