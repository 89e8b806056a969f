/*
 * Answers questions through a real modal dialog and runs whole splits for tests to start from.
 */
#include "window_fakes.h"

#include <QDialog>

#include "split.h"

namespace velmo::testing {

int OpenQuestionBoxes::Show(const MessageBoxRequest& request) {
  shown.push_back(request);
  if (request.buttons != kButtonsYesNo) return kAnswerOk;
  QDialog dialog;
  dialog.setModal(true);
  // Left open by mistake, it must not hold the test for ever.
  QTimer::singleShot(10000, &dialog, [this, &dialog] {
    // The dialog is the timer's context, so one closed sooner cancels this call and timed_out
    // stays false.
    timed_out = true;
    dialog.reject();
  });
  open = true;
  dialog.exec();
  open = false;
  return kAnswerNo;
}

bool SplitBeforehand(const std::string& source, std::int64_t piece_size,
                     const std::string& folder) {
  SplitRequest request;
  request.source = source;
  request.piece_size = piece_size;
  request.pieces_folder = folder;
  Planned<SplitJob> job = PlanSplit(request);
  if (!job) return false;
  // Questions are confirmed before the run, so none is left open.
  job->ConfirmAll();
  return job->Run().Done();
}

}  // namespace velmo::testing
