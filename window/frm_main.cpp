#include "frm_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "clean_path.h"
#include "code_page.h"
#include "controls.h"
#include "images.h"
#include "path_parts.h"
#include "path_text.h"
#include "piece_set.h"
#include "presenter.h"
#include "recovery_amount.h"
#include "size_grammar.h"

namespace velmo {

namespace {

constexpr const char* kPlacementQuestion =
    "Вы уверены что хотите ленные куски в каталоге с делимым файлом? Файл может быть поделен "
    "большое количество кусков, а если в данном каталоге размещены другие файлы, и работе с ними "
    "вы можете случайно повредить или удалить один из кусков - тогда склеить файл будет "
    "невозможно, либо он будет неработоспособным. Если вы уверены, то можно продолжить. "
    "Продолжить разбивку в каталоге с делимым файлом?";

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

// The status line is redrawn at most this often while the work runs.
constexpr int kProgressMs = 100;

const QColor kGround(0xC0, 0xC0, 0xC0);
const QColor kBoxGround(0xE0, 0xE0, 0xE0);
const QColor kDisabledText(0x80, 0x80, 0x80);
const QColor kBoxText(0x00, 0x00, 0x80);

// Sizes come in twips; 15 twips are one pixel at 96 dpi.
int Px(int twips) { return qRound(twips / 15.0); }
QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(Px(left), Px(top), Px(width), Px(height));
}

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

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

QPalette WindowPalette() {
  // Every role of every group, so that nothing of a desktop's palette shows through: a dark
  // theme's light text on this fixed grey was all but unreadable. Dialogs and boxes are
  // windows of their own, to which a palette does not pass, and keep the desktop's.
  QPalette p;
  const auto set = [&p](QPalette::ColorRole role, const QColor& colour) {
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      p.setColor(group, role, colour);
  };
  set(QPalette::Window, kGround);
  // Buttons as Fusion draws them on a light desktop, as they looked before.
  set(QPalette::Button, QColor(0xEF, 0xEF, 0xEF));
  set(QPalette::WindowText, Qt::black);
  set(QPalette::ButtonText, Qt::black);
  set(QPalette::Text, Qt::black);
  set(QPalette::PlaceholderText, kDisabledText);
  set(QPalette::BrightText, Qt::white);
  set(QPalette::Base, Qt::white);
  set(QPalette::AlternateBase, kBoxGround);
  // The bevels, as the classic grey desktop drew them around this ground.
  set(QPalette::Light, Qt::white);
  set(QPalette::Midlight, QColor(0xDF, 0xDF, 0xDF));
  set(QPalette::Mid, QColor(0xA0, 0xA0, 0xA0));
  set(QPalette::Dark, QColor(0x80, 0x80, 0x80));
  set(QPalette::Shadow, QColor(0x40, 0x40, 0x40));
  set(QPalette::Highlight, kBoxText);
  set(QPalette::HighlightedText, Qt::white);
  set(QPalette::Link, QColor(0x00, 0x00, 0xC0));
  set(QPalette::LinkVisited, QColor(0x80, 0x00, 0x80));
  set(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
  set(QPalette::ToolTipText, Qt::black);
  // Disabled text in the style's light grey all but vanishes on this ground: the options
  // would lose their captions while the work runs.
  for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    p.setColor(QPalette::Disabled, role, kDisabledText);
  return p;
}

namespace {

bool IsFolder(const std::string& path_text) {
  std::error_code ec;
  return !path_text.empty() && std::filesystem::is_directory(PathFromText(path_text), ec);
}

}  // namespace

int BoxesUntilQuit::Show(const MessageBoxRequest& request) {
  if (quitting_) return request.buttons == kButtonsYesNo ? kAnswerNo : kAnswerOk;
  return boxes_.Show(request);
}

std::optional<std::size_t> SetDialogsUntilQuit::ChooseSet(const SetChoiceRequest& request) {
  if (boxes_.Quitting()) return std::nullopt;
  return dialogs_.ChooseSet(request);
}

std::optional<std::string> SetDialogsUntilQuit::AskName(const NameRequest& request) {
  if (boxes_.Quitting()) return std::nullopt;
  return dialogs_.AskName(request);
}

std::int64_t SizeBoxBytes(const QString& text) {
  return ParseSize(text.toStdString(), SizeReading::kWindow).bytes.value_or(0);
}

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

void frmMain::BuildControls() {
  Command1_ = new QPushButton(QStringLiteral("..."), this);
  Command1_->setObjectName("Command1");
  Command1_->setGeometry(TwipsRect(4440, 3615, 615, 495));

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

  Frame1_ = new FrameBox(Text("Директория файла:"), this);
  Frame1_->setObjectName("Frame1");
  Frame1_->setGeometry(TwipsRect(120, 2760, 4950, 615));

  lblPath_ = MakeLabel(Text(kNoFileChosen), Frame1_);
  lblPath_->setObjectName("lblPath");
  lblPath_->setGeometry(TwipsRect(120, 240, 4665, 255));

  Picture1_ = new PictureBox(this);
  Picture1_->setObjectName("Picture1");
  Picture1_->setGeometry(TwipsRect(120, 0, 4095, 1455));
  Picture1_->SetPicture(BannerImage());

  File1_ = new FileListBox(this);
  File1_->setObjectName("File1");
  File1_->setGeometry(TwipsRect(960, 7920, 2115, 1455));
  File1_->setVisible(false);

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

  // Below the placement, in the same style: what the window adds for recovery pieces.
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

  // No button is the default or the cancel button; Enter, as Space, presses the one that has
  // the focus.
  auto* enter = new EnterPresses(this);
  for (QPushButton* button :
       {Command1_, cmdStart_, static_cast<QPushButton*>(cmdJoin_), cmdVerify_, cmdRepair_}) {
    button->setAutoDefault(false);
    button->setDefault(false);
    button->installEventFilter(enter);
  }
}

void frmMain::SetStackingAndTabOrder() {
  // Listing order: within a container an earlier control lies above a later one, and labels
  // and lines lie beneath everything else.
  std::vector<QWidget*> listed = {Command1_,    Frame4_,   cmdStart_,  cmdJoin_,
                                  Picture3_,    Picture2_, Command2_,  Po_,
                                  Line2_,       Line1_,    Frame1_,    lblPath_,
                                  Picture1_,    File1_,    Frame3_,    txtAmountOfBytes_,
                                  Label1_,      Frame2_,   txtSubDir_, optSubDir_,
                                  optSameDir_,  Frame5_,   cmdVerify_, cmdRepair_,
                                  txtRecovery_, Label2_,   Label3_};
  std::stable_partition(listed.begin(), listed.end(), [](QWidget* w) {
    return qobject_cast<QLabel*>(w) == nullptr && dynamic_cast<LineShape*>(w) == nullptr;
  });
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) (*it)->raise();

  // Frames, labels and the covering pictures take no focus; the rest follow the window's tab
  // order.
  const std::vector<QWidget*> tab_order = {optSameDir_, optSubDir_,   txtSubDir_, txtAmountOfBytes_,
                                           File1_,      Command2_,    cmdJoin_,   cmdStart_,
                                           Command1_,   txtRecovery_, cmdVerify_, cmdRepair_};
  for (size_t i = 1; i < tab_order.size(); ++i) setTabOrder(tab_order[i - 1], tab_order[i]);
}

void frmMain::FitFont() {
  // The toolkit's own family, at the largest size at which every text fits its fixed control.
  QFont chosen = QApplication::font();
  std::vector<QString> status_texts = {Text(kStatusChooseFile),
                                       Text(kStatusPressJoin),
                                       Text(kStatusSetSize),
                                       Text(kStatusPressSplit),
                                       Text(kStatusSplitDone),
                                       CancelledText(WorkKind::kSplit),
                                       CancelledText(WorkKind::kJoin),
                                       CancelledText(WorkKind::kVerify),
                                       CancelledText(WorkKind::kRepair)};
  for (const QString& t : WidestProgressTexts()) status_texts.push_back(t);
  const auto fits = [&](const QFont& font) {
    const QFontMetrics m(font);
    const auto fits_in = [&m](const QString& text, int width, int height) {
      return m.horizontalAdvance(text) <= width && m.height() <= height;
    };
    for (const QString& t : status_texts)
      if (!fits_in(t, Po_->width(), Po_->height())) return false;
    if (!fits_in(lblPath_->text(), lblPath_->width(), lblPath_->height())) return false;
    // Label1: its head before the size box, its tail between the box and its own end.
    const int gap_start = txtAmountOfBytes_->x() - Label1_->x();
    const int gap_end = txtAmountOfBytes_->geometry().right() + 1 - Label1_->x();
    if (!fits_in(Label1_->Head(), gap_start - 1, Label1_->height())) return false;
    if (!fits_in(Label1_->Tail(), Label1_->width() - gap_end - 1, Label1_->height())) return false;
    // Options: indicator, spacing and caption; optSubDir's caption must end before the box.
    const int indicator = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth) +
                          style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing);
    if (!fits_in(optSameDir_->text(), optSameDir_->width() - indicator, optSameDir_->height()))
      return false;
    if (!fits_in(optSubDir_->text(), txtSubDir_->x() - optSubDir_->x() - indicator - 1,
                 optSubDir_->height()))
      return false;
    const int margin = 2 * style()->pixelMetric(QStyle::PM_ButtonMargin);
    for (QPushButton* b :
         {Command1_, cmdStart_, static_cast<QPushButton*>(cmdJoin_), cmdVerify_, cmdRepair_})
      if (!fits_in(b->text(), b->width() - margin, b->height() - 4)) return false;
    if (!fits_in(Text(kCancelCaption), cmdStart_->width() - margin, cmdStart_->height() - 4))
      return false;
    for (FrameBox* f : {Frame1_, Frame2_, Frame3_, Frame4_, Frame5_})
      if (!fits_in(f->title(), f->width() - 16, Px(240))) return false;
    for (QLabel* l : {Label2_, Label3_})
      if (!fits_in(l->text(), l->width(), l->height())) return false;
    return true;
  };
  for (int pixels = 12; pixels >= 8; --pixels) {
    chosen.setPixelSize(pixels);
    if (fits(chosen)) break;
  }
  setFont(chosen);

  // "байт." sits centred in the room between the size box and the label's end.
  const QFontMetrics m(chosen);
  const int gap_end = txtAmountOfBytes_->geometry().right() + 1 - Label1_->x();
  const int room = Label1_->width() - gap_end;
  Label1_->SetTailX(gap_end + std::max(1, (room - m.horizontalAdvance(Label1_->Tail())) / 2));
}

template <typename Fn>
void frmMain::Guarded(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    ShowUnexpected(e.what());
  } catch (...) {
    ShowUnexpected("исключение неизвестного типа");
  }
}

void frmMain::ShowUnexpected(const char* detail) {
  std::fprintf(stderr, "velmo: внутренняя ошибка: %s\n", detail);
  try {
    Problem problem{ProblemCode::kUnexpected};
    problem.reason = detail;
    Action action = Action::kSplit;
    if (work_kind_ == WorkKind::kJoin) action = Action::kJoin;
    if (work_kind_ == WorkKind::kVerify) action = Action::kVerify;
    if (work_kind_ == WorkKind::kRepair) action = Action::kRepair;
    boxes_.Show(MessageFor(action, problem));
  } catch (...) {
  }
}

void frmMain::ConnectHandlers() {
  connect(cmdStart_, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdStart_Click(); }); });
  connect(cmdJoin_, &QPushButton::clicked, this, [this] { Guarded([this] { cmdJoin_Click(); }); });
  connect(cmdVerify_, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdVerify_Click(); }); });
  connect(cmdRepair_, &QPushButton::clicked, this,
          [this] { Guarded([this] { cmdRepair_Click(); }); });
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
  // The first control of the tab order that takes the focus: the option group, entered at
  // its first option as Tab enters it.
  optSameDir_->setFocus(Qt::OtherFocusReason);
}

void frmMain::cmdStart_Click() {
  if (Working()) {
    CancelWork();
    return;
  }
  SplitRequest request;
  request.source = PathTextFromQString(lblPath_->text());
  request.piece_size = SizeBoxBytes(txtAmountOfBytes_->text());
  const RecoveryResult recovery =
      ParseRecoveryAmount(txtRecovery_->text().toStdString(), RecoveryReading::kField);
  if (!recovery.amount) {
    QString text = QString::fromStdString(recovery.error);
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    boxes_.Show({text.toStdString() + "; 0 или пусто — без кусков восстановления.", "Error",
                 kIconError, kButtonsOk});
    return;
  }
  request.recovery_pieces = recovery.amount->pieces;
  request.recovery_percent = recovery.amount->percent;
  if (const std::optional<Problem> refused =
          PiecesFolderFor(request.source, PathTextFromQString(txtSubDir_->text()),
                          !optSubDir_->isChecked(), request.pieces_folder)) {
    boxes_.Show(MessageFor(Action::kSplit, *refused));
    return;
  }
  if (std::optional<Work> work = PlanSplitWork(request, boxes_))
    StartWork(WorkKind::kSplit, std::move(*work));
}

void frmMain::cmdJoin_Click() {
  if (Working()) {
    CancelWork();
    return;
  }
  if (std::optional<Work> work =
          PlanJoinRequest(join_, browse_, PickerStart(), boxes_, set_dialogs_, &join_answers_))
    StartWork(WorkKind::kJoin, std::move(*work));
  else
    ShowJoinFolder();
}

void frmMain::cmdJoin_DragDrop(const QStringList& paths) {
  if (Working()) return;
  std::vector<std::string> dropped;
  for (const QString& path : paths) dropped.push_back(PathTextFromQString(path));
  if (std::optional<Work> work = PlanJoinDrop(join_, dropped, browse_, PickerStart(), boxes_,
                                              set_dialogs_, &join_answers_))
    StartWork(WorkKind::kJoin, std::move(*work));
  else
    ShowJoinFolder();
}

void frmMain::cmdVerify_Click() {
  if (Working()) {
    if (work_kind_ == WorkKind::kVerify) CancelWork();
    return;
  }
  if (std::optional<Work> work =
          PlanSetRequest(Action::kVerify, join_, browse_, PickerStart(), boxes_, set_dialogs_))
    StartWork(WorkKind::kVerify, std::move(*work));
  else
    ShowJoinFolder();
}

void frmMain::cmdRepair_Click() {
  if (Working()) {
    if (work_kind_ == WorkKind::kRepair) CancelWork();
    return;
  }
  if (std::optional<Work> work =
          PlanSetRequest(Action::kRepair, join_, browse_, PickerStart(), boxes_, set_dialogs_))
    StartWork(WorkKind::kRepair, std::move(*work));
  else
    ShowJoinFolder();
}

void frmMain::StartWork(WorkKind kind, Work work) {
  // Asked to quit while a question was open: the planned job goes unrun, nothing written.
  if (close_when_done_) return;
  work_kind_ = kind;
  // Pieces are lost and the recovery files will rebuild them first: the status line says so.
  progress_kind_ = kind == WorkKind::kJoin && work.repairs_first ? WorkKind::kRepairJoin : kind;
  status_before_work_ = Po_->text();
  LockControls();
  meter_ = ProgressMeter();
  work_clock_.start();
  work_.Start(std::move(work.body), work.total);
  ShowProgress();
  progress_timer_.start();
}

QPushButton* frmMain::ActionButton(WorkKind kind) const {
  switch (kind) {
    case WorkKind::kSplit:
      return cmdStart_;
    case WorkKind::kVerify:
      return cmdVerify_;
    case WorkKind::kRepair:
      return cmdRepair_;
    default:
      return cmdJoin_;
  }
}

void frmMain::ShowProgress() {
  const std::int64_t done = work_.Done();
  const std::int64_t total = work_.Total();
  meter_.Sample(work_clock_.elapsed(), done);
  Po_->setText(ProgressText(progress_kind_, done, total, meter_.SecondsLeft(total)));
  setWindowTitle(TitleWithPercent(PercentDone(done, total), Text(kCaption)));
}

void frmMain::CancelWork() {
  if (!Working() || work_.Stopping()) return;
  work_.Stop();
  // The figures stop where the work stopped; the run's end says how it ended.
  progress_timer_.stop();
}

void frmMain::LockControls() {
  // The hover or pressed image would stay up over a button that no longer takes the mouse.
  ModePictures_MouseUp();
  locked_.clear();
  std::vector<QWidget*> locked = {Command1_,  Command2_,         Picture2_,
                                  Picture3_,  txtAmountOfBytes_, txtSubDir_,
                                  optSubDir_, optSameDir_,       txtRecovery_};
  // The buttons of the other kinds of work; a split and a join each have a mode of their own.
  const bool split_or_join = work_kind_ == WorkKind::kSplit || work_kind_ == WorkKind::kJoin;
  for (QPushButton* b : {static_cast<QPushButton*>(cmdJoin_), cmdVerify_, cmdRepair_})
    if (b != ActionButton(work_kind_) && !(split_or_join && b == cmdJoin_)) locked.push_back(b);
  for (QWidget* w : locked) {
    locked_.emplace_back(w, w->isEnabled());
    w->setEnabled(false);
  }
  cmdJoin_->setAcceptDrops(false);
  if (split_or_join) {
    cmdStart_->setText(Text(kCancelCaption));
    cmdJoin_->setText(Text(kCancelCaption));
  } else {
    ActionButton(work_kind_)->setText(Text(kCancelCaption));
  }
}

void frmMain::UnlockControls() {
  for (const auto& [w, enabled] : locked_) w->setEnabled(enabled);
  locked_.clear();
  cmdJoin_->setAcceptDrops(true);
  cmdStart_->setText(Text("Разбить"));
  cmdJoin_->setText(Text("Склеить"));
  cmdVerify_->setText(Text(kVerifyCaption));
  cmdRepair_->setText(Text(kRepairCaption));
}

void frmMain::WorkFinished() {
  if (asking_close_) {
    // The question is moot once the work has ended: its box goes (closed, it answers No),
    // and the outcome shows as usual once the close event is done with it.
    finish_waiting_ = true;
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
    return;
  }
  progress_timer_.stop();
  const Outcome outcome = work_.Result();
  UnlockControls();
  setWindowTitle(Text(kCaption));
  Po_->setText(outcome.Cancelled() ? CancelledText(work_kind_) : status_before_work_);
  if (work_kind_ == WorkKind::kJoin) FinishJoin(join_, outcome);
  if (close_when_done_) {
    // From inside a close event a close of its own would be ignored.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return;
  }
  // A damaged piece: the join may still be made, the user told that the file will be damaged;
  // a name learnt only from the repair that the system cannot hold: another may be given.
  if (work_kind_ == WorkKind::kJoin && HasFollowUp(outcome)) {
    ShowJoinFolder();
    if (std::optional<Work> work = PlanJoinFollowUp(join_answers_, outcome, boxes_, set_dialogs_))
      StartWork(WorkKind::kJoin, std::move(*work));
    return;
  }
  ShowOutcome(outcome, boxes_);
  if (work_kind_ == WorkKind::kSplit) {
    if (outcome.Done()) Po_->setText(Text(kStatusSplitDone));
  } else {
    ShowJoinFolder();
  }
}

void frmMain::StopAndClose() {
  close_when_done_ = true;
  boxes_.Quit();
  // Whatever is open (a question, a message, the close question, the Open dialog, the folder
  // picker) goes as cancelled: each one's loop returns to the handler that opened it, which
  // then finds nothing to do. Nothing is replaced or joined on a question left unanswered.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog != nullptr && dialog->isVisible())
      dialog->reject();
  if (Working())
    CancelWork();
  else
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void frmMain::closeEvent(QCloseEvent* event) {
  if (!Working()) {
    QWidget::closeEvent(event);
    return;
  }
  event->ignore();
  if (close_when_done_ || asking_close_) return;
  asking_close_ = true;
  int answer = kAnswerNo;
  std::string question;
  switch (work_kind_) {
    case WorkKind::kSplit:
      question =
          "Деление ещё не закончено. Остановить его и закрыть окно? Всё, что оно успело "
          "записать, будет удалено.";
      break;
    case WorkKind::kVerify:
      // A check writes nothing.
      question = "Проверка ещё не закончена. Остановить её и закрыть окно?";
      break;
    case WorkKind::kRepair:
      question =
          "Восстановление ещё не закончено. Остановить его и закрыть окно? Всё, что оно "
          "успело записать, будет удалено.";
      break;
    default:
      question =
          "Склеивание ещё не закончено. Остановить его и закрыть окно? Всё, что оно "
          "успело записать, будет удалено.";
  }
  Guarded([&] { answer = boxes_.Show({question, " Velmo", kIconWarning, kButtonsYesNo, true}); });
  asking_close_ = false;
  // A quit signal that came while the question was open has decided already.
  if (answer == kAnswerYes || close_when_done_) {
    close_when_done_ = true;
    CancelWork();
  }
  if (finish_waiting_) {
    finish_waiting_ = false;
    Guarded([this] { WorkFinished(); });
  }
}

void frmMain::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && Working()) {
    CancelWork();
    return;
  }
  QWidget::keyPressEvent(event);
}

void frmMain::ShowJoinFolder() {
  const std::string folder = JoinFolder(join_);
  if (IsFolder(folder)) File1_->SetPath(folder);
}

std::string frmMain::PickerStart() const {
  if (const std::string folder = JoinFolder(join_); IsFolder(folder)) return folder;
  if (FileChosen()) {
    const std::string folder = velmo::FolderOfPath(PathTextFromQString(lblPath_->text()));
    if (IsFolder(folder)) return folder;
  }
  return PathTextFromQString(QDir::toNativeSeparators(QDir::homePath()));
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

void frmMain::OpenArgument(const std::string& path) {
  Guarded([&] {
    const std::string absolute = AbsolutePathText(path);
    // Links are followed, as the Open dialog and a drop follow them.
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(PathFromText(absolute), ec);
    if (path.empty() || !std::filesystem::exists(status)) {
      RefuseArgument("Нет такого файла или каталога: " + (path.empty() ? "«»" : absolute));
      return;
    }
    MessageBoxRequest refusal;
    if (std::filesystem::is_directory(status)) {
      if (!TakeDroppedFolder(join_, absolute, refusal)) {
        std::fprintf(stderr, "velmo: %s: %s\n", absolute.c_str(), refusal.text.c_str());
        boxes_.Show(refusal);
        return;
      }
      if (cmdJoin_->isHidden()) Command2_Click();
      return;
    }
    // A file of a set opens its set: a double click on fileinfo.inf is meant to join.
    switch (TakeSetFile(join_, absolute, refusal)) {
      case FileForJoin::kSetFile:
        if (cmdJoin_->isHidden()) Command2_Click();
        return;
      case FileForJoin::kRefused:
        std::fprintf(stderr, "velmo: %s: %s\n", absolute.c_str(), refusal.text.c_str());
        boxes_.Show(refusal);
        return;
      case FileForJoin::kNoSet:
        break;
    }
    SplitArgument(absolute);
  });
}

void frmMain::SplitArgument(const std::string& absolute) {
  lblPath_->setText(QStringFromPathText(absolute));
  FileSelected();
  AfterFileChoice();
}
void frmMain::RefuseArgument(const std::string& text, bool told_on_stderr) {
  if (!told_on_stderr) std::fprintf(stderr, "velmo: %s\n", text.c_str());
  boxes_.Show({text, "Error", kIconError, kButtonsOk});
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
  // Ours: in join mode the recovery frame checks and repairs a set; the count is the split's.
  const bool join = !cmdJoin_->isHidden();
  cmdVerify_->setVisible(join);
  cmdRepair_->setVisible(join);
  Label3_->setVisible(!join);
  txtRecovery_->setEnabled(!join);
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
