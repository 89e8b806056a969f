// The window's font: the toolkit's family, at the largest size at which every text fits.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <algorithm>
#include <vector>

#include "controls.h"
#include "frm_main.h"
#include "twips.h"
#include "ui_text.h"

namespace velmo {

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
                                       CancelledText(WorkKind::kRepair),
                                       CancelledText(WorkKind::kProtect)};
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
    for (QPushButton* b : {Command1_, cmdStart_, static_cast<QPushButton*>(cmdJoin_), cmdVerify_,
                           cmdRepair_, cmdProtect_})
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

}  // namespace velmo
