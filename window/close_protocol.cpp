// Closing the window while work runs, and the quit asked for from outside.
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <string>

#include "frm_main.h"

namespace velmo {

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
    case WorkKind::kProtect:
      question =
          "Добавление кусков восстановления ещё не закончено. Остановить его и закрыть окно? "
          "Всё, что оно успело записать, будет удалено.";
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

}  // namespace velmo
