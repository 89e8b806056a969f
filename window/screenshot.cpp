// velmo_screenshot FILE [--screen] [--join]: builds the real main window, shows it and saves a
// PNG of it. By default the window paints itself into the image; --screen grabs it from the
// screen instead (for a real display such as Xvfb); --join shows it in join mode.
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstring>

#include "controls.h"
#include "frm_main.h"
#include "message_box.h"
#include "open_dialog.h"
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

class NoSetDialogs : public velmo::SetDialogs {
 public:
  std::optional<std::size_t> ChooseSet(const velmo::SetChoiceRequest&) override {
    return std::nullopt;
  }
  std::optional<std::string> AskName(const velmo::NameRequest&) override { return std::nullopt; }
};

void Settle(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.png [--screen] [--join]\n", argv[0]);
    return 2;
  }
  bool from_screen = false, join = false;
  for (int i = 2; i < argc; ++i) {
    from_screen = from_screen || std::strcmp(argv[i], "--screen") == 0;
    join = join || std::strcmp(argv[i], "--join") == 0;
  }
  velmo::KeepQtSettingsUnwritten();
  QApplication app(argc, argv);
  NoFileDialog dialog;
  NoBoxes boxes;
  NoSetDialogs set_dialogs;
  velmo::frmMain window(dialog, boxes, set_dialogs,
                        [](const std::string&, const std::string&) { return std::string(); });
  window.show();
  if (join) window.findChild<velmo::PictureBox*>("Command2")->Click();
  Settle(500);
  const QPixmap shot = from_screen ? window.screen()->grabWindow(0, window.x(), window.y(),
                                                                 window.width(), window.height())
                                   : window.grab();
  if (!shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
