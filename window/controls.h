// The few controls the window needs beyond Qt's own: picture boxes with mouse events, a frame
// that reports pointer moves, line shapes, the hidden file list, a button that takes dropped
// folders, a label with a gap for a text box, and a typed-length limit.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QStringList>
#include <QValidator>
#include <string>

class QKeyEvent;
class QLineEdit;

namespace velmo {

// Shows a picture on a transparent ground and reports the mouse as the window's code expects:
// a press of any button, its release, a click (left press and release over the box), and
// pointer moves with or without a button held. When it takes the focus, Space and Enter are a
// click of its own (KeyClick) and the focus is drawn around the picture. A disabled box shows
// faded.
class PictureBox : public QWidget {
  Q_OBJECT
 public:
  explicit PictureBox(QWidget* parent);
  void SetPicture(const QPixmap& picture);
  const QPixmap& Picture() const { return picture_; }
  // Draws the focus of `owner` (a box beneath this one) as if it were this box's own.
  void ShowFocusOf(PictureBox* owner);
  bool FocusShown() const;

 signals:
  void MouseDown();
  void MouseUp();
  void Click();
  void MouseMove();
  void KeyClick();
  void FocusChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QPixmap picture_;
  bool left_pressed_ = false;
  PictureBox* focus_owner_ = this;
};

// A frame whose pointer moves (over itself, or over children that do not take them) are
// reported; turn on mouse tracking to get moves with no button held. It draws itself: an
// etched border with the caption in its top edge, and its own background inside.
class FrameBox : public QGroupBox {
  Q_OBJECT
 public:
  FrameBox(const QString& caption, QWidget* parent);
  // Where the caption's ground starts, and the room on either side of its text.
  static constexpr int kCaptionX = 6;
  static constexpr int kCaptionPad = 2;

 signals:
  void MouseMove();

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

// A one-pixel horizontal line; the mouse passes through it to the container.
class LineShape : public QWidget {
 public:
  LineShape(const QColor& colour, QWidget* parent);
  QColor Colour() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
};

// A file list filtered by "*.div" and sorted by name; setting its path fills it from the core's
// listing of that folder.
class FileListBox : public QListWidget {
 public:
  explicit FileListBox(QWidget* parent);
  QString Pattern() const { return QStringLiteral("*.div"); }
  void SetPath(const std::string& folder);
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A button that takes files and folders dropped from the file manager.
class DropButton : public QPushButton {
  Q_OBJECT
 public:
  DropButton(const QString& caption, QWidget* parent);

 signals:
  // The dropped items' local paths, in the order the drop lists them.
  void FilesDropped(const QStringList& paths);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

// A label whose caption holds a run of spaces where a text box sits. The part after the run is
// drawn from `tail_x`, so the box never covers it, whatever the font's space width.
class GapLabel : public QLabel {
 public:
  GapLabel(const QString& caption, QWidget* parent);
  // Splits the caption around its longest run of spaces.
  QString Head() const;
  QString Tail() const;
  void SetTailX(int tail_x);
  int TailX() const { return tail_x_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int tail_x_ = -1;
};

// Enter (Return or the keypad's) on a focused button presses it, as Space does, without making
// it a default button. Install it on each button; one press is one click, however long held.
class EnterPresses : public QObject {
 public:
  using QObject::QObject;
  // True for the keys this presses a button with.
  static bool IsEnter(const QKeyEvent& event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Sets `box`'s text whatever its typed-length limit, as the program may.
void SetTextAsProgram(QLineEdit* box, const QString& text);

// Limits what the user types or pastes to `limit` characters, like a text box's length limit.
// Text set with SetTextAsProgram may be longer; the user may still shorten it.
class TypedLengthLimit : public QValidator {
 public:
  TypedLengthLimit(int limit, QLineEdit* edit);
  int Limit() const { return limit_; }
  State validate(QString& input, int& pos) const override;

 private:
  int limit_;
  qsizetype accepted_length_ = 0;
};

}  // namespace velmo
