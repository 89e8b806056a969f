/*
 * Asks the user to pick one set from a list or to type a name, each in a modal Qt dialog.
 * QtSetDialogs builds a dialog for the request on the stack, runs it with exec() and reads the
 * answer while the dialog still exists; a cancel becomes nullopt. Both dialogs share the label,
 * button and sizing helpers, which turn the request's UTF-8 strings into QStrings. In the name
 * dialog each change of the text goes through Judge, which decides whether the accept button is
 * enabled.
 */
#include "qt_set_dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "path_text.h"

namespace velmo {

namespace {

QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// `text` with room to wrap inside long words: a path or a long file name would otherwise widen
// the dialog past the screen. The breaks are zero-width spaces, after separators and at least
// every kLongestRun characters.
QString Breakable(const QString& text) {
  constexpr int kLongestRun = 30;
  const QChar zero_width_space(0x200B);
  QString out;
  int run = 0;
  for (const QChar c : text) {
    out += c;
    // The run counts characters since the last place a line can break; white space resets it to 0,
    // so no break is added after a space. A word of 70 letters gets breaks after letters 30 and
    // 60, and "a/b" gets one after the slash.
    run = c.isSpace() ? 0 : run + 1;
    if (run > 0 && (QStringLiteral("/\\_.-:").contains(c) || run >= kLongestRun)) {
      out += zero_width_space;
      run = 0;
    }
  }
  return out;
}

// Texts may carry path text, which is the file name's bytes; never read as markup.
QLabel* PlainLabel(const std::string& text, QWidget* parent) {
  auto* label = new QLabel(Breakable(QStringFromPathText(text)), parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

QDialogButtonBox* Buttons(const std::string& accept, QDialog* dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringFromPathText(accept));
  buttons->button(QDialogButtonBox::Ok)->setObjectName("accept");
  buttons->button(QDialogButtonBox::Cancel)->setText(Text("Отмена"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// `width` wide, and as high as its wrapped texts then need, at least `height`.
void FitWidth(QDialog& dialog, int width, int height = 0) {
  QLayout* layout = dialog.layout();
  // Wrapped labels make the height depend on the width, so the layout is asked for its height at
  // this width; sizeHint() would assume a width of its own.
  const int needed = layout != nullptr && layout->hasHeightForWidth()
                         ? layout->totalHeightForWidth(width)
                         : dialog.sizeHint().height();
  dialog.resize(width, std::max(height, needed));
}

}  // namespace

SetChoiceDialog::SetChoiceDialog(const SetChoiceRequest& request, QWidget* parent)
    : QDialog(parent) {
  setObjectName("SetChoiceDialog");
  setWindowTitle(QStringFromPathText(request.title));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PlainLabel(request.text, this));

  list_ = new QTreeWidget(this);
  list_->setObjectName("sets");
  list_->setRootIsDecorated(false);
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHeaderLabels({Text("Набор"), Text("Имя файла"), Text("Размер"), Text("Кусков")});
  for (const SetRow& row : request.sets) {
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, QStringFromPathText(row.label));
    if (row.name.empty()) {
      item->setText(1, Text("не записано"));
      // Italics set the placeholder apart from a file really called that.
      QFont font = item->font(1);
      font.setItalic(true);
      item->setFont(1, font);
    } else {
      item->setText(1, QStringFromPathText(row.name));
    }
    item->setText(2, QString::fromStdString(row.size));
    item->setText(3, QString::number(row.pieces));
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
  }
  list_->header()->setStretchLastSection(false);
  for (int column = 0; column < 4; ++column) list_->resizeColumnToContents(column);
  // The name column takes the spare width, so the others stay as wide as their contents.
  list_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  // With a row current from the start, Enter accepts at once; an empty list has no current row and
  // Chosen() gives -1.
  if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
  connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    list_->setCurrentItem(item);
    accept();
  });
  layout->addWidget(list_);

  auto* buttons = Buttons(request.accept, this);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  layout->addWidget(buttons);

  // Wide enough for every column, as far as the screen allows.
  int width = list_->frameWidth() * 2 + 8;
  for (int column = 0; column < 4; ++column) width += list_->header()->sectionSizeHint(column);
  // One set asks for a height of 204 and gets 240, three get 252, thirteen ask for 492 and get
  // 480; FitWidth still goes higher if the layout needs it.
  FitWidth(*this, std::clamp(width, 420, 760),
           std::clamp(180 + 24 * static_cast<int>(request.sets.size()), 240, 480));
  list_->setFocus();
}

// Rows are added in the order of request.sets and never sorted, so the row number is also the
// index into it.
int SetChoiceDialog::Chosen() const {
  QTreeWidgetItem* item = list_->currentItem();
  return item == nullptr ? -1 : list_->indexOfTopLevelItem(item);
}

NameDialog::NameDialog(const NameRequest& request, QWidget* parent)
    : QDialog(parent), request_(request) {
  setObjectName("NameDialog");
  setWindowTitle(QStringFromPathText(request.title));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PlainLabel(request.text, this));

  field_ = new QLineEdit(QStringFromPathText(request.suggestion), this);
  field_->setObjectName("name");
  field_->selectAll();
  layout->addWidget(field_);

  why_ = PlainLabel(std::string(), this);
  why_->setObjectName("why");
  layout->addWidget(why_);

  buttons_ = Buttons(request.accept, this);
  buttons_->button(QDialogButtonBox::Ok)->setDefault(true);
  layout->addWidget(buttons_);

  connect(field_, &QLineEdit::textChanged, this, [this] { Judge(); });
  // The suggestion was set before the connection, so the first check is made by hand. It needs
  // why_ and buttons_ to exist, and it comes before FitWidth so that the height counts a reason
  // already shown.
  Judge();
  FitWidth(*this, 460);
  field_->setFocus();
}

QString NameDialog::Name() const { return field_->text(); }

// The refusal callback is optional: without one, any name that is not empty passes.
void NameDialog::Judge() {
  const std::string name = PathTextFromQString(field_->text());
  // An empty field needs no words: the button waits.
  const std::string why =
      name.empty() || !request_.refusal ? std::string() : request_.refusal(name);
  why_->setText(QStringFromPathText(why));
  why_->setVisible(!why.empty());
  buttons_->button(QDialogButtonBox::Ok)->setEnabled(!name.empty() && why.empty());
}

std::optional<std::size_t> QtSetDialogs::ChooseSet(const SetChoiceRequest& request) {
  SetChoiceDialog dialog(request, QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted || dialog.Chosen() < 0) return std::nullopt;
  return static_cast<std::size_t>(dialog.Chosen());
}

std::optional<std::string> QtSetDialogs::AskName(const NameRequest& request) {
  NameDialog dialog(request, QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return PathTextFromQString(dialog.Name());
}

}  // namespace velmo
