// velmo_screenshot FILE [--screen] [--join] [--ask PATH]: builds the real main window, shows it
// and saves a PNG of it. By default the window paints itself into the image; --screen grabs it
// from the screen instead (for a real display such as Xvfb); --join shows it in join mode;
// --ask PATH joins the set at PATH and saves the first question about a set it asks (which set,
// what name) instead of the window.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <cstdio>
#include <cstring>

#include "controls.h"
#include "frm_main.h"
#include "message_box.h"
#include "open_dialog.h"
#include "qt_set_dialogs.h"
#include "qt_settings.h"
#include "set_dialogs.h"

namespace {

class NoFileDialog : public velmo::OpenDialog {
 public:
  std::optional<QString> ShowOpen(const velmo::OpenDialogRequest&) override { return std::nullopt; }
};

class NoBoxes : public velmo::MessageBoxes {
 public:
  int Show(const velmo::MessageBoxRequest&) override { return velmo::kAnswerNo; }
};

void Settle(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

QPixmap Shot(QWidget& widget, bool from_screen) {
  return from_screen ? widget.screen()->grabWindow(0, widget.x(), widget.y(), widget.width(),
                                                   widget.height())
                     : widget.grab();
}

// Shows each question as the program would, keeps a picture of the first and answers none.
class ShotSetDialogs : public velmo::SetDialogs {
 public:
  explicit ShotSetDialogs(bool from_screen) : from_screen_(from_screen) {}
  std::optional<std::size_t> ChooseSet(const velmo::SetChoiceRequest& request) override {
    velmo::SetChoiceDialog dialog(request, QApplication::activeWindow());
    Take(dialog);
    return std::nullopt;
  }
  std::optional<std::string> AskName(const velmo::NameRequest& request) override {
    velmo::NameDialog dialog(request, QApplication::activeWindow());
    Take(dialog);
    return std::nullopt;
  }
  const QPixmap& Picture() const { return picture_; }

 private:
  void Take(QDialog& dialog) {
    if (!picture_.isNull()) return;
    dialog.show();
    Settle(500);
    picture_ = Shot(dialog, from_screen_);
  }
  bool from_screen_;
  QPixmap picture_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.png [--screen] [--join] [--ask PATH]\n", argv[0]);
    return 2;
  }
  bool from_screen = false, join = false;
  const char* ask = nullptr;
  for (int i = 2; i < argc; ++i) {
    from_screen = from_screen || std::strcmp(argv[i], "--screen") == 0;
    join = join || std::strcmp(argv[i], "--join") == 0;
    if (std::strcmp(argv[i], "--ask") == 0 && i + 1 < argc) ask = argv[++i];
  }
  velmo::KeepQtSettingsUnwritten();
  QApplication app(argc, argv);
  NoFileDialog dialog;
  NoBoxes boxes;
  ShotSetDialogs set_dialogs(from_screen);
  velmo::frmMain window(dialog, boxes, set_dialogs,
                        [](const std::string&, const std::string&) { return std::string(); });
  window.show();
  if (join) window.findChild<velmo::PictureBox*>("Command2")->Click();
  Settle(500);
  QPixmap shot;
  if (ask != nullptr) {
    window.OpenArgument(ask);
    window.findChild<QPushButton*>("cmdJoin")->click();
    shot = set_dialogs.Picture();
    if (shot.isNull()) {
      std::fprintf(stderr, "%s: no question about a set was asked\n", ask);
      return 1;
    }
  } else {
    shot = Shot(window, from_screen);
  }
  if (!shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
