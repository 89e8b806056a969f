// The window put together: its controls made, its handlers connected, its start state set.
#include "frm_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "controls.h"
#include "images.h"
#include "twips.h"
#include "ui_text.h"
#include "window_palette.h"

namespace velmo {

namespace {

// The status line is redrawn at most this often while the work runs.
constexpr int kProgressMs = 100;

}  // namespace

frmMain::frmMain(OpenDialog& cdlOne, MessageBoxes& boxes, SetDialogs& set_dialogs,
                 BrowseForFolderFn browse, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      cdlOne_(cdlOne),
      boxes_(boxes),
      set_dialogs_(set_dialogs, boxes_),
      // Asked to quit, the picker opens no more: a folder not chosen.
      browse_(
          [this, browse = std::move(browse)](const std::string& start, const std::string& prompt) {
            return boxes_.Quitting() ? std::string() : browse(start, prompt);
          }) {
  setWindowTitle(Text(kCaption));
  setWindowIcon(ProgramIcon());
  setFixedSize(Px(5175), Px(kWindowHeightTwips));
  setPalette(WindowPalette());
  setAutoFillBackground(true);
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());

  BuildControls();
  SetStackingAndTabOrder();
  FitFont();
  ConnectHandlers();
  Form_Load();
}

// work_, as it goes with the other members, stops a running body and waits for it.
frmMain::~frmMain() = default;

void frmMain::ConnectHandlers() {
  connect(cmdStart_, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdStart_Click(); }); });
  connect(cmdJoin_, &QPushButton::clicked, this, [this] { Guarded([this] { cmdJoin_Click(); }); });
  connect(cmdVerify_, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdVerify_Click(); }); });
  connect(cmdRepair_, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdRepair_Click(); }); });
  connect(cmdProtect_, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdProtect_Click(); }); });
  connect(cmdJoin_, &DropButton::FilesDropped, this,
          [this](const QStringList& paths) { Guarded([&] { cmdJoin_DragDrop(paths); }); });
  connect(Command1_, &QPushButton::clicked, this,
          [this] { Guarded([this] { Command1_Click(); }); });
  // A selection made by mouse, keyboard or code runs the option's handler, once.
  connect(optSameDir_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) Guarded([this] { optSameDir_Click(); });
  });
  connect(optSubDir_, &QRadioButton::toggled, this, [this](bool on) {
    if (on) optSubDir_Click();
  });
  connect(txtAmountOfBytes_, &QLineEdit::textChanged, this, [this] { txtAmountOfBytes_Change(); });

  connect(Command2_, &PictureBox::MouseMove, this, [this] { Command2_MouseMove(); });
  connect(Command2_, &PictureBox::MouseDown, this, [this] { ModePicture_MouseDown(); });
  connect(Command2_, &PictureBox::Click, this, [this] { ModePicture_Click(); });
  connect(Picture2_, &PictureBox::MouseDown, this, [this] { Picture2_MouseDown(); });
  connect(Picture2_, &PictureBox::MouseUp, this, [this] { ModePictures_MouseUp(); });
  connect(Picture2_, &PictureBox::Click, this, [this] { ModePicture_Click(); });
  connect(Picture3_, &PictureBox::MouseDown, this, [this] { ModePicture_MouseDown(); });
  connect(Picture3_, &PictureBox::MouseUp, this, [this] { ModePictures_MouseUp(); });
  connect(Picture3_, &PictureBox::Click, this, [this] { ModePicture_Click(); });
  connect(Frame4_, &FrameBox::MouseMove, this, [this] { Frame4_MouseMove(); });
  // Space on the focused mode button: a click of its own, whatever the mouse did before.
  connect(Command2_, &PictureBox::KeyClick, this, [this] { Command2_Click(); });

  connect(&work_, &WorkThread::Finished, this, [this] { Guarded([this] { WorkFinished(); }); });
  progress_timer_.setInterval(kProgressMs);
  connect(&progress_timer_, &QTimer::timeout, this, [this] { ShowProgress(); });
}

void frmMain::Form_Load() {
  txtAmountOfBytes_->setEnabled(false);
  cmdJoin_->setVisible(false);
  cmdStart_->setVisible(true);
  Command1_->setEnabled(true);
  Picture3_->setVisible(false);
  Picture2_->setVisible(false);
  cmdStart_->setEnabled(false);
  Po_->setText(Text(kStatusChooseFile));
  // Ours: the recovery frame in split mode.
  cmdVerify_->setVisible(false);
  cmdRepair_->setVisible(false);
  cmdProtect_->setVisible(false);
  // The first control of the tab order that takes the focus: the option group, entered at
  // its first option as Tab enters it.
  optSameDir_->setFocus(Qt::OtherFocusReason);
}

}  // namespace velmo
