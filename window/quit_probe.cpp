// velmo_quit_probe WHAT [ARGUMENT]: velmo itself, with one step taken once the window is up,
// so that a test can end it from outside while a box is open. WHAT: "join" clicks "Склеить"
// (velmo FOLDER has taken the folder), "verify" and "repair" click "Проверить" and
// "Восстановить" there, "beside" selects optSameDir (its question), "none" does nothing (a refusal
// of the argument opens its box on its own). Once a message box is open, "box open" and its text go
// to standard output; for the questions about a set (which one, what name), their titles.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frm_main.h"
#include "launch.h"
#include "program.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s join|verify|repair|beside|none [velmo's arguments]\n", argv[0]);
    return 2;
  }
  // velmo sees the arguments after WHAT (on Windows, read from the UTF-16 command line).
  std::vector<std::string> args = velmo::LaunchArguments(argc, argv);
  const std::string what_text = args.empty() ? std::string() : args.front();
  if (!args.empty()) args.erase(args.begin());
  const char* what = what_text.c_str();
  return velmo::RunVelmo(argc, argv, args, [what](velmo::frmMain& window) {
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr || !dialog->isVisible()) return;
      // A message box by its text, the questions about a set by their titles.
      auto* box = qobject_cast<QMessageBox*>(dialog);
      std::printf("box open: %s\n",
                  (box != nullptr ? box->text() : dialog->windowTitle()).toUtf8().constData());
      std::fflush(stdout);
      poll->stop();
    });
    poll->start(10);
    // Posted after the opening of what the command line names, which is posted next.
    QTimer::singleShot(0, &window, [&window, what] {
      QTimer::singleShot(0, &window, [&window, what] {
        for (const auto& [step, button] :
             {std::pair{"join", "cmdJoin"}, std::pair{"verify", "cmdVerify"},
              std::pair{"repair", "cmdRepair"}})
          if (std::strcmp(what, step) == 0) window.findChild<QPushButton*>(button)->click();
        if (std::strcmp(what, "beside") == 0)
          window.findChild<QRadioButton*>("optSameDir")->click();
      });
    });
  });
}
