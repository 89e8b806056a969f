// The buttons that start work: "Разбить", "Склеить" (clicked or dropped on), "Проверить",
// "Восстановить" and "Добавить", up to the planned work.
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <system_error>

#include "clean_path.h"
#include "code_page.h"
#include "controls.h"
#include "frm_main.h"
#include "path_parts.h"
#include "path_text.h"
#include "presenter.h"
#include "recovery_amount.h"

namespace velmo {

namespace {

// An empty text is answered without asking the file system, so callers can pass JoinFolder's text
// on unchecked.
bool IsFolder(const std::string& path_text) {
  return !path_text.empty() && os::KindReached(path_text) == os::Kind::kFolder;
}

// The recovery field read with the core's grammar; a text it refuses is said so (`tail` after
// the reason), nullopt.
std::optional<RecoveryAmount> ReadRecoveryField(const QLineEdit& field, MessageBoxes& boxes,
                                                const char* tail) {
  const RecoveryResult recovery =
      ParseRecoveryAmount(field.text().toStdString(), RecoveryReading::kField);
  if (!recovery.amount) {
    QString text = QString::fromStdString(recovery.error);
    // The reason opens the message here, so it gets a capital; the test comes first because an
    // empty QString has no character 0 to change.
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    boxes.Show({text.toStdString() + tail, "Error", kIconError, kButtonsOk});
  }
  return recovery.amount;
}

}  // namespace

// While work runs, this click and cmdJoin_Click stop it whatever its kind; the frame's buttons
// compare work_kind_ first.
void frmMain::cmdStart_Click() {
  if (Working()) {
    CancelWork();
    return;
  }
  SplitRequest request;
  request.source = PathTextFromQString(lblPath_->text());
  request.piece_size = SizeBoxBytes(txtAmountOfBytes_->text());
  // An amount of zero passes here, as a split may go without recovery pieces; cmdProtect_Click
  // refuses it.
  const std::optional<RecoveryAmount> recovery =
      ReadRecoveryField(*txtRecovery_, boxes_, "; 0 или пусто — без кусков восстановления.");
  if (!recovery) return;
  request.recovery_pieces = recovery->pieces;
  request.recovery_percent = recovery->percent;
  // PiecesFolderFor answers with a problem or nothing and is handed the request's own folder
  // field, so it has to run before PlanSplitWork gets the request.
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
  // The answers are kept in a member because WorkFinished hands them to PlanJoinFollowUp. Without
  // a plan the file list moves to the join's folder at once; a started join leaves that to
  // WorkFinished.
  if (std::optional<Work> work =
          PlanJoinRequest(join_, browse_, PickerStart(), boxes_, set_dialogs_, &join_answers_))
    StartWork(WorkKind::kJoin, std::move(*work));
  else
    ShowJoinFolder();
}

void frmMain::cmdJoin_DragDrop(const QStringList& paths) {
  // A drop during work is ignored, where a click would cancel.
  if (Working()) return;
  std::vector<std::string> dropped;
  for (const QString& path : paths) dropped.push_back(PathTextFromQString(path));
  if (std::optional<Work> work = PlanJoinDrop(join_, dropped, browse_, PickerStart(), boxes_,
                                              set_dialogs_, &join_answers_))
    StartWork(WorkKind::kJoin, std::move(*work));
  else
    ShowJoinFolder();
}

void frmMain::cmdVerify_Click() { StartOnSet(WorkKind::kVerify, Action::kVerify); }

void frmMain::cmdRepair_Click() { StartOnSet(WorkKind::kRepair, Action::kRepair); }

void frmMain::cmdProtect_Click() {
  // StartOnSet makes this test too, but only after the field is read: a click meant to stop the
  // work could otherwise bring up a message about the recovery field.
  if (Working()) {
    if (work_kind_ == WorkKind::kProtect) CancelWork();
    return;
  }
  const char* const how = "число кусков (например 3) или доля в процентах (например 10%).";
  // The joined text is a temporary that lives until the call returns, long enough for the pointer
  // into it.
  const std::optional<RecoveryAmount> recovery =
      ReadRecoveryField(*txtRecovery_, boxes_, (std::string("; нужно ") + how).c_str());
  if (!recovery) return;
  // Zero is a valid amount to the parser but leaves nothing to add, so it is refused with a
  // message of its own.
  if (recovery->pieces == 0 && recovery->percent == 0) {
    boxes_.Show({std::string("Укажите в поле «") + kRecoveryLabel +
                     "», сколько кусков восстановления добавить: " + how,
                 "Error", kIconError, kButtonsOk});
    return;
  }
  StartOnSet(WorkKind::kProtect, Action::kProtect, *recovery);
}

void frmMain::StartOnSet(WorkKind kind, Action action, RecoveryAmount recovery) {
  // The frame's button of the running work stops it; the others wait.
  if (Working()) {
    // During a verify, for example, a click that arrives for repair does nothing, and one for
    // verify cancels.
    if (work_kind_ == kind) CancelWork();
    return;
  }
  if (std::optional<Work> work =
          PlanSetRequest(action, join_, browse_, PickerStart(), boxes_, set_dialogs_, recovery))
    StartWork(kind, std::move(*work));
  else
    ShowJoinFolder();
}

void frmMain::ShowJoinFolder() {
  const std::string folder = JoinFolder(join_);
  // If the join names no existing folder, the list stays where it was.
  if (IsFolder(folder)) File1_->SetPath(folder);
}

// Tries the join's folder, then the chosen file's, then the home folder; the first two count only
// if they exist, so a picker isn't sent to a folder that has gone.
std::string frmMain::PickerStart() const {
  if (const std::string folder = JoinFolder(join_); IsFolder(folder)) return folder;
  if (FileChosen()) {
    const std::string folder = velmo::FolderOfPath(PathTextFromQString(lblPath_->text()));
    if (IsFolder(folder)) return folder;
  }
  // Qt gives the home path with forward slashes, hence the change to the system's own.
  return PathTextFromQString(QDir::toNativeSeparators(QDir::homePath()));
}

}  // namespace velmo
