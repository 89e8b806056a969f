// The split's inputs: the file choice, the size box and the two placement options.
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "controls.h"
#include "frm_main.h"
#include "path_text.h"
#include "piece_set.h"
#include "size_grammar.h"
#include "ui_text.h"

namespace velmo {

namespace {

constexpr const char* kPlacementQuestion =
    "Вы уверены что хотите ленные куски в каталоге с делимым файлом? Файл может быть поделен "
    "большое количество кусков, а если в данном каталоге размещены другие файлы, и работе с ними "
    "вы можете случайно повредить или удалить один из кусков - тогда склеить файл будет "
    "невозможно, либо он будет неработоспособным. Если вы уверены, то можно продолжить. "
    "Продолжить разбивку в каталоге с делимым файлом?";

}  // namespace

std::int64_t SizeBoxBytes(const QString& text) {
  return ParseSize(text.toStdString(), SizeReading::kWindow).bytes.value_or(0);
}

bool frmMain::FileChosen() const {
  return !lblPath_->text().isEmpty() && lblPath_->text() != Text(kNoFileChosen);
}

void frmMain::Command1_Click() {
  if (boxes_.Quitting()) return;
  OpenDialogRequest request;
  request.DialogTitle = Text("Кодер");
  request.Filter = Text("Все файлы (*.*)|*.*");
  request.Flags = kOfnHideReadOnly;
  request.CancelError = true;
  // Until a file has been chosen the dialog opens at home, not wherever the program started.
  request.start_folder =
      FileChosen() ? QFileInfo(lblPath_->text()).absolutePath() : QDir::homePath();
  // A failing or cancelled dialog is a choice not made.
  try {
    if (const std::optional<QString> chosen = cdlOne_.ShowOpen(request)) {
      lblPath_->setText(*chosen);
      FileSelected();
    }
  } catch (...) {
  }
  AfterFileChoice();
}

void frmMain::AfterFileChoice() {
  if (FileChosen()) {
    Po_->setText(Text(kStatusSetSize));
    txtAmountOfBytes_->setEnabled(true);
  }
}

void frmMain::FileSelected() {
  lblPath_->setToolTip(lblPath_->text());
  cmdStart_->setEnabled(true);
  // A path too short to cut keeps the folder name as it was.
  const std::string name = DefaultFolderName(PathTextFromQString(lblPath_->text()));
  if (!name.empty()) SetTextAsProgram(txtSubDir_, QStringFromPathText(name));
}

void frmMain::optSameDir_Click() {
  const int answer = boxes_.Show({kPlacementQuestion, " Velmo", kIconInformation, kButtonsYesNo});
  if (answer == kAnswerNo) {
    optSubDir_->setChecked(true);  // its own handler enables txtSubDir
  } else {
    txtSubDir_->setEnabled(false);
  }
}

void frmMain::optSubDir_Click() { txtSubDir_->setEnabled(true); }

void frmMain::txtAmountOfBytes_Change() { Po_->setText(Text(kStatusPressSplit)); }

}  // namespace velmo
