// The questions about a set on Qt: the list of a folder's sets, and the name of the joined file.
// Both follow the desktop's theme, as the message boxes do.
#pragma once

#include <QDialog>

#include "set_dialogs.h"

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

namespace velmo {

// The sets of a folder, one row each (set, recorded name, size, pieces), the first chosen; a
// double click or the accept button takes the row chosen.
class SetChoiceDialog : public QDialog {
  Q_OBJECT
 public:
  SetChoiceDialog(const SetChoiceRequest& request, QWidget* parent);
  // The row chosen, or -1.
  int Chosen() const;

 private:
  QTreeWidget* list_ = nullptr;
};

// A name for the joined file: the field starts with the suggestion, chosen whole; the accept
// button waits for a name the system can hold, and what is wrong with one is said below it.
class NameDialog : public QDialog {
  Q_OBJECT
 public:
  NameDialog(const NameRequest& request, QWidget* parent);
  QString Name() const;

 private:
  void Judge();

  NameRequest request_;
  QLineEdit* field_ = nullptr;
  QLabel* why_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
};

// Modal over the active window.
class QtSetDialogs : public SetDialogs {
 public:
  std::optional<std::size_t> ChooseSet(const SetChoiceRequest& request) override;
  std::optional<std::string> AskName(const NameRequest& request) override;
};

}  // namespace velmo
