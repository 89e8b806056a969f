#include "controls.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QUrl>

#include "path_text.h"
#include "piece_set.h"

namespace velmo {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
  // Moves must stop here: passed on, they would reach the frame and reset the pictures.
  setMouseTracking(true);
}

void PictureBox::SetPicture(const QPixmap& picture) {
  picture_ = picture;
  update();
}

void PictureBox::ShowFocusOf(PictureBox* owner) {
  focus_owner_ = owner;
  connect(owner, &PictureBox::FocusChanged, this, qOverload<>(&QWidget::update));
}

bool PictureBox::FocusShown() const { return focus_owner_->hasFocus(); }

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!isEnabled()) p.setOpacity(0.4);
  p.drawPixmap(0, 0, picture_);
  p.setOpacity(1.0);
  if (FocusShown()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.backgroundColor = palette().color(QPalette::Window);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
  }
}

void PictureBox::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) ||
      EnterPresses::IsEnter(*event)) {
    event->accept();
    // Held down, the key repeats; one press is one switch.
    if (!event->isAutoRepeat()) emit KeyClick();
    return;
  }
  QWidget::keyPressEvent(event);
}

void PictureBox::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
  emit FocusChanged();
}

void PictureBox::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
  emit FocusChanged();
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) left_pressed_ = true;
  emit MouseDown();
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  const bool click = event->button() == Qt::LeftButton && left_pressed_ &&
                     rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) left_pressed_ = false;
  emit MouseUp();
  if (click) emit Click();
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  emit MouseMove();
}

FrameBox::FrameBox(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

void FrameBox::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  emit MouseMove();
}

void FrameBox::paintEvent(QPaintEvent*) {
  // Drawn here rather than by the style, whose panels may tint the inside (Fusion's by two
  // steps of grey): an etched border, grey over white as the rule in "Режим", with the
  // caption set into its top edge on the frame's own ground.
  QPainter p(this);
  const QFontMetrics m(font());
  const int line_y = m.height() / 2;
  const QRect outer(0, line_y, width() - 1, height() - line_y - 1);
  p.setPen(QColor(0x80, 0x80, 0x80));
  p.drawRect(outer.adjusted(0, 0, -1, -1));
  p.setPen(QColor(0xFF, 0xFF, 0xFF));
  p.drawRect(outer.adjusted(1, 1, 0, 0));
  if (title().isEmpty()) return;
  const QRect caption(kCaptionX, 0, m.horizontalAdvance(title()) + 2 * kCaptionPad, m.height());
  p.fillRect(caption, palette().color(backgroundRole()));
  style()->drawItemText(&p, caption.adjusted(kCaptionPad, 0, 0, 0),
                        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, palette(),
                        isEnabled(), title(), QPalette::WindowText);
}

LineShape::LineShape(const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineShape::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), colour_);
}

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {}

void FileListBox::SetPath(const std::string& folder) {
  path_ = folder;
  clear();
  // A folder that cannot be read lists nothing.
  try {
    for (const std::string& name : ListDivFiles(os::Folder::Open(folder)))
      addItem(QStringFromPathText(name));
  } catch (const FileError&) {
  }
}

DropButton::DropButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
  setAcceptDrops(true);
}

namespace {

// Only drops that carry a list of local files are offered to the handler.
bool CarriesLocalFiles(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return false;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return true;
  return false;
}

// Taken only as a copy: a move accepted here would tell the file manager to delete what was
// dropped.
bool TakeAsCopy(QDropEvent* event) {
  if (!CarriesLocalFiles(event->mimeData()) || !(event->possibleActions() & Qt::CopyAction))
    return false;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  return true;
}

}  // namespace

void DropButton::dragEnterEvent(QDragEnterEvent* event) { TakeAsCopy(event); }

void DropButton::dragMoveEvent(QDragMoveEvent* event) { TakeAsCopy(event); }

void DropButton::dropEvent(QDropEvent* event) {
  if (!TakeAsCopy(event)) return;
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << QDir::toNativeSeparators(url.toLocalFile());
  emit FilesDropped(paths);
}

GapLabel::GapLabel(const QString& caption, QWidget* parent) : QLabel(caption, parent) {}

namespace {

// [start, end) of the longest run of two or more spaces in `text`; start == end when there is
// none. A single space is only a word break.
std::pair<qsizetype, qsizetype> LongestSpaceRun(const QString& text) {
  qsizetype best_start = 0, best_end = 0;
  for (qsizetype i = 0; i < text.size();) {
    if (text[i] != QLatin1Char(' ')) {
      ++i;
      continue;
    }
    qsizetype j = i;
    while (j < text.size() && text[j] == QLatin1Char(' ')) ++j;
    if (j - i >= 2 && j - i > best_end - best_start) best_start = i, best_end = j;
    i = j;
  }
  return {best_start, best_end};
}

}  // namespace

QString GapLabel::Head() const {
  const auto [start, end] = LongestSpaceRun(text());
  return start == end ? text() : text().left(start);
}

QString GapLabel::Tail() const {
  const auto [start, end] = LongestSpaceRun(text());
  return start == end ? QString() : text().mid(end);
}

void GapLabel::SetTailX(int tail_x) {
  tail_x_ = tail_x;
  update();
}

void GapLabel::paintEvent(QPaintEvent* event) {
  if (tail_x_ < 0 || Tail().isEmpty()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter p(this);
  p.setPen(palette().color(foregroundRole()));
  const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
  p.drawText(contentsRect(), flags, Head());
  p.drawText(contentsRect().adjusted(tail_x_, 0, 0, 0), flags, Tail());
}

bool EnterPresses::IsEnter(const QKeyEvent& event) {
  const Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
  return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) && mods == Qt::NoModifier;
}

bool EnterPresses::eventFilter(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QAbstractButton*>(watched);
  if (button == nullptr || event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (!IsEnter(*key)) return false;
  if (!key->isAutoRepeat() && button->isEnabled()) button->click();
  return true;
}

void SetTextAsProgram(QLineEdit* box, const QString& text) {
  // Qt validates setText as well; the program's own text is not held to the typed limit.
  const QValidator* validator = box->validator();
  box->setValidator(nullptr);
  box->setText(text);
  box->setValidator(validator);
}

TypedLengthLimit::TypedLengthLimit(int limit, QLineEdit* edit) : QValidator(edit), limit_(limit) {
  accepted_length_ = edit->text().size();
  connect(edit, &QLineEdit::textChanged, this,
          [this](const QString& text) { accepted_length_ = text.size(); });
}

QValidator::State TypedLengthLimit::validate(QString& input, int& pos) const {
  const qsizetype grown = input.size() - accepted_length_;
  if (input.size() <= limit_ || grown <= 0) return Acceptable;
  // Keep as much of what was just typed or pasted (it ends at the cursor) as fits.
  const qsizetype room = std::max<qsizetype>(0, limit_ - accepted_length_);
  const qsizetype excess = std::min<qsizetype>(grown - room, pos);
  input.remove(pos - excess, excess);
  pos -= static_cast<int>(excess);
  return Acceptable;
}

}  // namespace velmo
