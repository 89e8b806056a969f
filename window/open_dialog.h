// The Open dialog the file choice asks for a file, behind an interface so tests can fake it.
#pragma once

#include <QString>
#include <optional>

namespace velmo {

// Settings of one Open dialog, named as the window's code has always named them.
struct OpenDialogRequest {
  QString DialogTitle;
  // Entries "description|pattern", separated by "|"; "*.*" means every file.
  QString Filter;
  int Flags = 0;             // 4: no read-only check box
  bool CancelError = false;  // a cancel is reported as no choice (nullopt)
  QString start_folder;      // empty: the dialog's own choice
};

inline constexpr int kOfnHideReadOnly = 4;

class OpenDialog {
 public:
  virtual ~OpenDialog() = default;
  // Shows the dialog modally. The chosen file's full path, or nullopt when cancelled.
  virtual std::optional<QString> ShowOpen(const OpenDialogRequest& request) = 0;
};

}  // namespace velmo
