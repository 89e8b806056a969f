// velmo: opens the main window with Qt's dialogs, message boxes and folder picker.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "browse_for_folder.h"
#include "frm_main.h"
#include "images.h"
#include "launch.h"
#include "qt_message_boxes.h"
#include "qt_open_dialog.h"
#include "qt_settings.h"
#include "qt_shell_layer.h"
#include "quit_signals.h"
#include "russian_texts.h"
#include "shell_layer.h"

int main(int argc, char** argv) {
  // Answered on the terminal before any window is made, so they work without a display.
  const velmo::Launch launch = velmo::ReadLaunch(velmo::LaunchArguments(argc, argv));
  if (launch.kind != velmo::Launch::Kind::kWindow) velmo::ReachLaunchTerminal();
  if (launch.kind == velmo::Launch::Kind::kHelp) {
    std::fputs(velmo::LaunchHelp(), stdout);
    return 0;
  }
  if (launch.kind == velmo::Launch::Kind::kVersion) {
    std::printf("velmo %s\n", VELMO_VERSION);
    return 0;
  }
  // Told at once, so that it is seen even where no window can open.
  if (launch.kind == velmo::Launch::Kind::kWrong)
    std::fprintf(stderr, "velmo: %s\n", launch.error.c_str());
  // Qt reads no command line of ours: it gets the program's name only.
  int qt_argc = argc > 0 ? 1 : 0;
  velmo::KeepQtSettingsUnwritten();
  QApplication app(qt_argc, argv);
  velmo::UseFusionStyle();
  // The toolkit's own buttons and dialogs speak the window's language.
  velmo::InstallRussianQtTexts();
  QApplication::setWindowIcon(velmo::ProgramIcon());

  // Ended from outside, a running split or join takes back what it wrote first; the handlers
  // stay until the window, and any work it waits for, is gone.
  velmo::QuitSignals quit_signals;
  velmo::QtOpenDialog open_dialog;
  velmo::QtMessageBoxes boxes;
  std::unique_ptr<BrowseForFolerModule::ShellLayer> shell;
  velmo::frmMain window(open_dialog, boxes,
                        [&shell](const std::string& start, const std::string& prompt) {
                          return BrowseForFolerModule::BrowseForFolder(start, prompt, *shell);
                        });
  // The window owns the picker, which is made once the window exists.
  shell = BrowseForFolerModule::MakeQtShellLayer(&window);
  QObject::connect(&quit_signals, &velmo::QuitSignals::Received, &window,
                   &velmo::frmMain::StopAndClose);
  window.show();
  // What the command line names opens once the window is up, so a refusal shows over it.
  QTimer::singleShot(0, &window, [&window, &launch] {
    if (launch.kind == velmo::Launch::Kind::kWrong)
      window.RefuseArgument(launch.error, true);
    else if (!launch.path.empty())
      window.OpenArgument(launch.path);
  });
  return app.exec();
}
