// The main window: the program's only window and all of its state.
#pragma once

#include <QElapsedTimer>
#include <QPalette>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core_calls.h"
#include "join_entry.h"
#include "message_box.h"
#include "open_dialog.h"
#include "progress_meter.h"
#include "progress_text.h"
#include "set_dialogs.h"
#include "until_quit.h"
#include "window_palette.h"
#include "work_thread.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace velmo {

class DropButton;
class FileListBox;
class FrameBox;
class GapLabel;
class LineShape;
class PictureBox;

inline constexpr const char* kCaption = "Velmo  v1.1";
inline constexpr const char* kNoFileChosen = "\\файл для деления не выбран\\";
inline constexpr const char* kStatusChooseFile =
    "Для начала - выберите файл, который надо разбить.";
inline constexpr const char* kStatusPressJoin = "Нажми 'Склеить', для выбора каталога с кусками.";
inline constexpr const char* kStatusSetSize =
    "Установите размер кусков, на которые следует делить.";
inline constexpr const char* kStatusPressSplit = "Нажми кнопку 'Делить' для разбивки.";
inline constexpr const char* kStatusSplitDone = "Деление успешно завершено!";
inline constexpr const char* kCancelCaption = "Отмена";
// The recovery frame below the placement, which the window has grown by.
inline constexpr const char* kRecoveryFrameCaption = "Восстановление";
inline constexpr const char* kRecoveryLabel = "Кусков восстановления:";
inline constexpr const char* kRecoveryHint =
    "Число кусков или доля в процентах: 3, 10%; 0 — без них.";
inline constexpr const char* kVerifyCaption = "Проверить";
inline constexpr const char* kRepairCaption = "Восстановить";
inline constexpr const char* kProtectCaption = "Добавить";
inline constexpr int kWindowHeightTwips = 6510;

// The piece size the size box's text asks for: the one size grammar, SizeReading::kWindow.
std::int64_t SizeBoxBytes(const QString& text);

// The window with every control in its place and its start state set. Its dialogs, message
// boxes and folder picker come from outside; the window shows nothing else on its own. The
// split and the join run on a thread of their own while the window shows their progress.
class frmMain : public QWidget {
  Q_OBJECT
 public:
  frmMain(OpenDialog& cdlOne, MessageBoxes& boxes, SetDialogs& set_dialogs,
          BrowseForFolderFn browse, QWidget* parent = nullptr);
  ~frmMain() override;

  const JoinState& CurrentJoinState() const { return join_; }

  // The folder the picker opens on: the join's folder (JoinDir, or the folder of the set's file
  // it names) when there is one, else the chosen file's folder, else the home folder.
  std::string PickerStart() const;

  // A split or a join is running.
  bool Working() const { return work_.Running(); }
  // A running split or join has been asked to stop.
  bool Stopping() const { return work_.Running() && work_.Stopping(); }
  // Quits without asking: every dialog and box open closes as cancelled (a question answers
  // No) and none opens any more; a running split or join is stopped, and the window closes
  // once it has taken back what it wrote.
  void StopAndClose();
  // For tests: called on the work's thread at every progress report.
  void SetProgressHook(ProgressFn hook) { work_.SetProgressHook(std::move(hook)); }

  // What `velmo PATH` opens: a file chosen for splitting, as if chosen in the Open dialog, or
  // a pieces folder in join mode, as if dropped on "Склеить" (the join waits for its click);
  // a file of a set (a piece, fileinfo.inf, …) opens its folder so. A path that is none of
  // these is refused as RefuseArgument does.
  void OpenArgument(const std::string& path);
  // A wrong command line: told in a box, and on standard error unless it was told there already.
  void RefuseArgument(const std::string& text, bool told_on_stderr = false);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // The controls, frame by frame as the form record lists them.
  void BuildControls();
  void BuildModeFrame();
  void BuildFileFrame();
  void BuildSizeFrame();
  void BuildPlacementFrame();
  void BuildRecoveryFrame();
  void MakeButtonsPlain();
  void SetStackingAndTabOrder();
  void FitFont();
  void ConnectHandlers();

  // Handlers, named after the control and the event they serve.
  void Form_Load();
  void cmdStart_Click();
  void cmdJoin_Click();
  void cmdJoin_DragDrop(const QStringList& paths);
  void cmdVerify_Click();
  void cmdRepair_Click();
  void cmdProtect_Click();
  // "Проверить", "Восстановить" and "Добавить": the set's request planned and started as `kind`.
  void StartOnSet(WorkKind kind, Action action, RecoveryAmount recovery = {});
  void Command1_Click();
  void FileSelected();
  // `absolute` chosen for splitting, as the Open dialog chooses it.
  void SplitArgument(const std::string& absolute);
  // What follows a choice in the Open dialog, made or cancelled.
  void AfterFileChoice();
  void optSameDir_Click();
  void optSubDir_Click();
  void txtAmountOfBytes_Change();
  void Command2_Click();  // the mode switch
  void Command2_MouseMove();
  void Picture2_MouseDown();
  void ModePictures_MouseUp();
  void Frame4_MouseMove();
  void ModePicture_Click();
  void ModePicture_MouseDown();

  // The long work: controls locked, progress shown, the action button cancels.
  void StartWork(WorkKind kind, Work work);
  // The button that reads "Отмена" while work of `kind` runs.
  QPushButton* ActionButton(WorkKind kind) const;
  void ShowProgress();
  void CancelWork();
  void WorkFinished();
  void LockControls();
  void UnlockControls();

  bool FileChosen() const;
  // Fills `File1` from the folder the last join request worked on.
  void ShowJoinFolder();
  // Reports what escaped a handler, so nothing unwinds through the event loop: a fault of the
  // program, told as such, with its detail on standard error.
  void Guarded(const std::function<void()>& fn);
  void ShowUnexpected(const char* detail);

  OpenDialog& cdlOne_;
  BoxesUntilQuit boxes_;
  SetDialogsUntilQuit set_dialogs_;
  BrowseForFolderFn browse_;
  JoinState join_;
  JoinAnswers join_answers_;  // what the running join's request has been answered
  // Set when a press on the hover image has switched the mode, so that the click which ends
  // the same press does not switch it back.
  bool press_switched_ = false;

  WorkThread work_;
  WorkKind work_kind_ = WorkKind::kSplit;
  WorkKind progress_kind_ = WorkKind::kSplit;  // what the status line says it is doing
  QTimer progress_timer_;
  QElapsedTimer work_clock_;
  ProgressMeter meter_;
  QString status_before_work_;  // what the status line says again after a run that failed
  std::vector<std::pair<QWidget*, bool>> locked_;  // controls locked by the work, and their state
  bool close_when_done_ = false;  // the window closes as soon as the work has ended
  bool asking_close_ = false;     // the close question is open
  bool finish_waiting_ = false;   // the work ended while the close question was open

  QPushButton* Command1_ = nullptr;
  FrameBox* Frame4_ = nullptr;
  QPushButton* cmdStart_ = nullptr;
  DropButton* cmdJoin_ = nullptr;
  PictureBox* Picture3_ = nullptr;
  PictureBox* Picture2_ = nullptr;
  PictureBox* Command2_ = nullptr;
  QLabel* Po_ = nullptr;
  LineShape* Line2_ = nullptr;
  LineShape* Line1_ = nullptr;
  FrameBox* Frame1_ = nullptr;
  QLabel* lblPath_ = nullptr;
  PictureBox* Picture1_ = nullptr;
  FileListBox* File1_ = nullptr;
  FrameBox* Frame3_ = nullptr;
  QLineEdit* txtAmountOfBytes_ = nullptr;
  GapLabel* Label1_ = nullptr;
  FrameBox* Frame2_ = nullptr;
  QLineEdit* txtSubDir_ = nullptr;
  QRadioButton* optSubDir_ = nullptr;
  QRadioButton* optSameDir_ = nullptr;
  // The recovery frame: in split mode the recovery pieces the split writes; in join mode the
  // check and the repair of a set, and recovery pieces added to it.
  FrameBox* Frame5_ = nullptr;
  QLabel* Label2_ = nullptr;
  QLineEdit* txtRecovery_ = nullptr;
  QLabel* Label3_ = nullptr;
  QPushButton* cmdVerify_ = nullptr;
  QPushButton* cmdRepair_ = nullptr;
  QPushButton* cmdProtect_ = nullptr;
};

}  // namespace velmo
