// The long work while it runs: the controls locked, its progress shown, Stop, and its end.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <vector>

#include "controls.h"
#include "frm_main.h"
#include "presenter.h"
#include "ui_text.h"

namespace velmo {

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
    case WorkKind::kProtect:
      return cmdProtect_;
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
  for (QPushButton* b : {static_cast<QPushButton*>(cmdJoin_), cmdVerify_, cmdRepair_, cmdProtect_})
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
  cmdProtect_->setText(Text(kProtectCaption));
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

void frmMain::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && Working()) {
    CancelWork();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace velmo
