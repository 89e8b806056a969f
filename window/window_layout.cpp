// The window's controls in their places, frame by frame as the form record lists them, and
// their stacking and tab order.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <vector>

#include "controls.h"
#include "frm_main.h"
#include "images.h"
#include "piece_set.h"
#include "twips.h"
#include "ui_text.h"
#include "window_palette.h"

namespace velmo {

namespace {

constexpr const char* kSizeTip =
    "Размер куска: целое или дробное число (с точкой или запятой),\n"
    "можно с единицей сразу после числа. K, M, G, T (и К, М, Г, Т,\n"
    "КБ, МБ, ГБ, ТБ), KiB, MiB, GiB, TiB — степени 1024: 1K = 1024 байта;\n"
    "KB, MB, GB, TB — степени 1000: 1KB = 1000 байт.\n"
    "Например 100M, 1.5G, 1,5M, 700МБ.";

constexpr const char* kRecoveryTip =
    "Куски восстановления (PAR 2.0), которые деление запишет рядом с набором: число кусков\n"
    "(например 3) или доля кусков в процентах (например 10%). Столько потерянных или\n"
    "повреждённых файлов набора восстановят «Восстановить», склеивание или par2.\n"
    "0 или пусто — без кусков восстановления.";
constexpr const char* kVerifyTip =
    "Проверить набор кусков: что потеряно или повреждено и хватит ли кусков восстановления.";
constexpr const char* kRepairTip =
    "Восстановить потерянные и повреждённые куски по кускам восстановления, не склеивая.";
constexpr const char* kProtectTip =
    "Добавить к целому набору куски восстановления: столько, сколько указано в поле\n"
    "«Кусков восстановления:» (число кусков или доля в процентах). Куски сначала\n"
    "проверяются; прежние куски восстановления заменяются только после вопроса.";

QLabel* MakeLabel(const QString& caption, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  // Captions are shown as written: a file name must never be read as markup.
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLineEdit* MakeTextBox(const QString& text, int limit, QWidget* parent) {
  auto* box = new QLineEdit(text, parent);
  box->setValidator(new TypedLengthLimit(limit, box));
  QPalette palette = box->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    palette.setColor(group, QPalette::Base, kBoxGround);
  for (auto group : {QPalette::Active, QPalette::Inactive})
    palette.setColor(group, QPalette::Text, kBoxText);
  box->setPalette(palette);
  return box;
}

}  // namespace

void frmMain::BuildControls() {
  // Made in the order of the form record.
  Command1_ = new QPushButton(QStringLiteral("..."), this);
  Command1_->setObjectName("Command1");
  Command1_->setGeometry(TwipsRect(4440, 3615, 615, 495));

  BuildModeFrame();
  BuildFileFrame();

  Picture1_ = new PictureBox(this);
  Picture1_->setObjectName("Picture1");
  Picture1_->setGeometry(TwipsRect(120, 0, 4095, 1455));
  Picture1_->SetPicture(BannerImage());

  File1_ = new FileListBox(this);
  File1_->setObjectName("File1");
  File1_->setGeometry(TwipsRect(960, 7920, 2115, 1455));
  File1_->setVisible(false);

  BuildSizeFrame();
  BuildPlacementFrame();
  BuildRecoveryFrame();
  MakeButtonsPlain();
}

// "Режим": the action buttons, the three pictures of the mode button, the status line and the
// etched rule above it.
void frmMain::BuildModeFrame() {
  Frame4_ = new FrameBox(Text("Режим"), this);
  Frame4_->setObjectName("Frame4");
  Frame4_->setGeometry(TwipsRect(120, 1440, 4935, 1215));
  Frame4_->setMouseTracking(true);

  cmdStart_ = new QPushButton(Text("Разбить"), Frame4_);
  cmdStart_->setObjectName("cmdStart");
  cmdStart_->setGeometry(TwipsRect(3360, 240, 1455, 375));

  cmdJoin_ = new DropButton(Text("Склеить"), Frame4_);
  cmdJoin_->setObjectName("cmdJoin");
  cmdJoin_->setGeometry(TwipsRect(3360, 240, 1455, 375));

  Picture3_ = new PictureBox(Frame4_);
  Picture3_->setObjectName("Picture3");
  Picture3_->setGeometry(TwipsRect(120, 240, 855, 375));
  Picture3_->SetPicture(ModeButtonImage(ModeButtonLook::kPressed));

  Picture2_ = new PictureBox(Frame4_);
  Picture2_->setObjectName("Picture2");
  Picture2_->setGeometry(TwipsRect(120, 240, 855, 375));
  Picture2_->SetPicture(ModeButtonImage(ModeButtonLook::kHover));

  Command2_ = new PictureBox(Frame4_);
  Command2_->setObjectName("Command2");
  Command2_->setGeometry(TwipsRect(120, 240, 855, 375));
  Command2_->SetPicture(ModeButtonImage(ModeButtonLook::kNormal));
  Command2_->setCursor(PointingHandCursor());
  Command2_->setFocusPolicy(Qt::TabFocus);
  // The images above it show its focus as well when they cover it.
  Picture2_->ShowFocusOf(Command2_);
  Picture3_->ShowFocusOf(Command2_);

  Po_ = MakeLabel(QString(), Frame4_);
  Po_->setObjectName("Po");
  Po_->setGeometry(TwipsRect(120, 840, 4695, 255));
  Po_->setAlignment(Qt::AlignCenter);

  // The two lines make an etched rule: grey at 720 twips, white just below it.
  Line2_ = new LineShape(QColor(0xFF, 0xFF, 0xFF), Frame4_);
  Line2_->setObjectName("Line2");
  Line2_->setGeometry(Px(120), Px(730), Px(4800) - Px(120) + 1, 1);
  Line1_ = new LineShape(QColor(0x80, 0x80, 0x80), Frame4_);
  Line1_->setObjectName("Line1");
  Line1_->setGeometry(Px(120), Px(720), Px(4800) - Px(120) + 1, 1);
}

// "Директория файла:": the chosen file's path.
void frmMain::BuildFileFrame() {
  Frame1_ = new FrameBox(Text("Директория файла:"), this);
  Frame1_->setObjectName("Frame1");
  Frame1_->setGeometry(TwipsRect(120, 2760, 4950, 615));

  lblPath_ = MakeLabel(Text(kNoFileChosen), Frame1_);
  lblPath_->setObjectName("lblPath");
  lblPath_->setGeometry(TwipsRect(120, 240, 4665, 255));
}

// "Параметры деления": the size box in the gap of its label.
void frmMain::BuildSizeFrame() {
  Frame3_ = new FrameBox(Text("Параметры деления"), this);
  Frame3_->setObjectName("Frame3");
  Frame3_->setGeometry(TwipsRect(120, 3480, 4215, 720));

  txtAmountOfBytes_ = MakeTextBox(QString::number(kDefaultPieceSize), 7, Frame3_);
  txtAmountOfBytes_->setObjectName("txtAmountOfBytes");
  txtAmountOfBytes_->setGeometry(TwipsRect(2320, 255, 1395, 300));
  txtAmountOfBytes_->setAlignment(Qt::AlignCenter);
  txtAmountOfBytes_->setToolTip(Text(kSizeTip));

  Label1_ = new GapLabel(
      Text("Разбить на куски размером") + QString(33, QLatin1Char(' ')) + Text("байт."), Frame3_);
  Label1_->setTextFormat(Qt::PlainText);
  Label1_->setObjectName("Label1");
  Label1_->setGeometry(TwipsRect(120, 285, 4065, 195));
}

// "Размещение поделенных файлов:": the two options and the folder name.
void frmMain::BuildPlacementFrame() {
  Frame2_ = new FrameBox(Text("Размещение поделенных файлов:"), this);
  Frame2_->setObjectName("Frame2");
  Frame2_->setGeometry(TwipsRect(120, 4320, 4950, 900));

  txtSubDir_ = MakeTextBox(QStringLiteral("Velmo"), 20, Frame2_);
  txtSubDir_->setObjectName("txtSubDir");
  txtSubDir_->setGeometry(TwipsRect(2160, 480, 2685, 285));

  optSubDir_ = new QRadioButton(Text("В каталоге с именем:"), Frame2_);
  optSubDir_->setObjectName("optSubDir");
  optSubDir_->setGeometry(TwipsRect(120, 500, 2175, 240));
  optSubDir_->setChecked(true);

  optSameDir_ = new QRadioButton(Text("В каталоге с делимым файлом"), Frame2_);
  optSameDir_->setObjectName("optSameDir");
  optSameDir_->setGeometry(TwipsRect(120, 240, 2910, 195));
}

// Below the placement, in the same style: what the window adds for recovery pieces.
void frmMain::BuildRecoveryFrame() {
  Frame5_ = new FrameBox(Text(kRecoveryFrameCaption), this);
  Frame5_->setObjectName("Frame5");
  Frame5_->setGeometry(TwipsRect(120, 5340, 4950, 1095));

  Label2_ = MakeLabel(Text(kRecoveryLabel), Frame5_);
  Label2_->setObjectName("Label2");
  Label2_->setGeometry(TwipsRect(120, 300, 3120, 195));

  txtRecovery_ = MakeTextBox(QStringLiteral("0"), 5, Frame5_);
  txtRecovery_->setObjectName("txtRecovery");
  txtRecovery_->setGeometry(TwipsRect(3360, 255, 1455, 300));
  txtRecovery_->setAlignment(Qt::AlignCenter);
  txtRecovery_->setToolTip(Text(kRecoveryTip));

  Label3_ = MakeLabel(Text(kRecoveryHint), Frame5_);
  Label3_->setObjectName("Label3");
  Label3_->setGeometry(TwipsRect(120, 720, 4695, 195));

  cmdVerify_ = new QPushButton(Text(kVerifyCaption), Frame5_);
  cmdVerify_->setObjectName("cmdVerify");
  cmdVerify_->setGeometry(TwipsRect(1800, 630, 1455, 375));
  cmdVerify_->setToolTip(Text(kVerifyTip));

  cmdRepair_ = new QPushButton(Text(kRepairCaption), Frame5_);
  cmdRepair_->setObjectName("cmdRepair");
  cmdRepair_->setGeometry(TwipsRect(3360, 630, 1455, 375));
  cmdRepair_->setToolTip(Text(kRepairTip));

  cmdProtect_ = new QPushButton(Text(kProtectCaption), Frame5_);
  cmdProtect_->setObjectName("cmdProtect");
  cmdProtect_->setGeometry(TwipsRect(240, 630, 1455, 375));
  cmdProtect_->setToolTip(Text(kProtectTip));
}

// No button is the default or the cancel button; Enter, as Space, presses the one that has
// the focus.
void frmMain::MakeButtonsPlain() {
  auto* enter = new EnterPresses(this);
  for (QPushButton* button : {Command1_, cmdStart_, static_cast<QPushButton*>(cmdJoin_), cmdVerify_,
                              cmdRepair_, cmdProtect_}) {
    button->setAutoDefault(false);
    button->setDefault(false);
    button->installEventFilter(enter);
  }
}

void frmMain::SetStackingAndTabOrder() {
  // Listing order: within a container an earlier control lies above a later one, and labels
  // and lines lie beneath everything else.
  std::vector<QWidget*> listed = {Command1_,         Frame4_,   cmdStart_,  cmdJoin_,   Picture3_,
                                  Picture2_,         Command2_, Po_,        Line2_,     Line1_,
                                  Frame1_,           lblPath_,  Picture1_,  File1_,     Frame3_,
                                  txtAmountOfBytes_, Label1_,   Frame2_,    txtSubDir_, optSubDir_,
                                  optSameDir_,       Frame5_,   cmdVerify_, cmdRepair_, cmdProtect_,
                                  txtRecovery_,      Label2_,   Label3_};
  std::stable_partition(listed.begin(), listed.end(), [](QWidget* w) {
    return qobject_cast<QLabel*>(w) == nullptr && dynamic_cast<LineShape*>(w) == nullptr;
  });
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) (*it)->raise();

  // Frames, labels and the covering pictures take no focus; the rest follow the window's tab
  // order.
  const std::vector<QWidget*> tab_order = {
      optSameDir_, optSubDir_, txtSubDir_,   txtAmountOfBytes_, File1_,     Command2_, cmdJoin_,
      cmdStart_,   Command1_,  txtRecovery_, cmdProtect_,       cmdVerify_, cmdRepair_};
  for (size_t i = 1; i < tab_order.size(); ++i) setTabOrder(tab_order[i - 1], tab_order[i]);
}

}  // namespace velmo
