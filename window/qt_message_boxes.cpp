#include "qt_message_boxes.h"

#include <QApplication>
#include <QMessageBox>

#include "path_text.h"

namespace velmo {

int QtMessageBoxes::Show(const MessageBoxRequest& request) {
  QMessageBox::Icon icon = QMessageBox::Information;
  if (request.icon == kIconError) icon = QMessageBox::Critical;
  if (request.icon == kIconWarning) icon = QMessageBox::Warning;
  const bool yes_no = request.buttons == kButtonsYesNo;
  // Texts may carry path text, which is the file name's bytes.
  QMessageBox box(icon, QStringFromPathText(request.title), QStringFromPathText(request.text),
                  yes_no ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                  QApplication::activeWindow());
  // A file name must never be read as markup.
  box.setTextFormat(Qt::PlainText);
  // A question whose Yes destroys or replaces something is answered No by Enter.
  if (yes_no) box.setDefaultButton(request.default_no ? QMessageBox::No : QMessageBox::Yes);
  const int answer = box.exec();
  if (!yes_no) return kAnswerOk;
  return answer == QMessageBox::Yes ? kAnswerYes : kAnswerNo;
}

}  // namespace velmo
