// The mode button, drawn as three stacked pictures, and the switch between split and join mode.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "controls.h"
#include "frm_main.h"
#include "ui_text.h"

namespace velmo {

void frmMain::Command2_Click() {
  if (!cmdJoin_->isHidden()) {
    cmdJoin_->setVisible(false);
    cmdStart_->setVisible(true);
    Command1_->setEnabled(true);
    Po_->setText(Text(kStatusChooseFile));
  } else {
    cmdJoin_->setVisible(true);
    cmdStart_->setVisible(false);
    Command1_->setEnabled(false);
    txtAmountOfBytes_->setEnabled(false);
    Po_->setText(Text(kStatusPressJoin));
  }
  // Ours: in join mode the recovery frame checks and repairs a set, and the count is what
  // "Добавить" adds to it; in split mode the count is the split's.
  const bool join = !cmdJoin_->isHidden();
  cmdVerify_->setVisible(join);
  cmdRepair_->setVisible(join);
  cmdProtect_->setVisible(join);
  Label3_->setVisible(!join);
}

void frmMain::Command2_MouseMove() { Picture2_->setVisible(true); }

void frmMain::ModePicture_MouseDown() { press_switched_ = false; }

void frmMain::Picture2_MouseDown() {
  Picture3_->setVisible(true);
  Command2_Click();
  press_switched_ = true;
}

void frmMain::ModePictures_MouseUp() {
  Command2_->setVisible(true);
  Picture3_->setVisible(false);
  Picture2_->setVisible(false);
}

void frmMain::Frame4_MouseMove() { ModePictures_MouseUp(); }

void frmMain::ModePicture_Click() {
  // The press on the hover image has switched already: this click ends that same press.
  if (press_switched_) {
    press_switched_ = false;
    return;
  }
  Command2_Click();
}

}  // namespace velmo
