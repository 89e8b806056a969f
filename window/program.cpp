#include "program.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "browse_for_folder.h"
#include "frm_main.h"
#include "images.h"
#include "launch.h"
#include "qt_message_boxes.h"
#include "qt_open_dialog.h"
#include "qt_set_dialogs.h"
#include "qt_settings.h"
#include "qt_shell_layer.h"
#include "quit_signals.h"
#include "russian_texts.h"
#include "shell_layer.h"

namespace velmo {

int RunVelmo(int argc, char** argv, const std::vector<std::string>& args,
             const std::function<void(frmMain&)>& started) {
  // Answered on the terminal before any window is made, so they work without a display.
  const Launch launch = ReadLaunch(args);
  if (launch.kind != Launch::Kind::kWindow) ReachLaunchTerminal();
  if (launch.kind == Launch::Kind::kHelp) {
    std::fputs(LaunchHelp(), stdout);
    return 0;
  }
  if (launch.kind == Launch::Kind::kVersion) {
    std::printf("velmo %s\n", VELMO_VERSION);
    return 0;
  }
  // Told at once, so that it is seen even where no window can open.
  if (launch.kind == Launch::Kind::kWrong)
    std::fprintf(stderr, "velmo: %s\n", launch.error.c_str());
  // Qt reads no command line of ours: it gets the program's name only.
  int qt_argc = argc > 0 ? 1 : 0;
  KeepQtSettingsUnwritten();
  QApplication app(qt_argc, argv);
  UseFusionStyle();
  // The toolkit's own buttons and dialogs speak the window's language.
  InstallRussianQtTexts();
  QApplication::setWindowIcon(ProgramIcon());

  // Ended from outside, a running split or join takes back what it wrote first; the handlers
  // stay until the window, and any work it waits for, is gone.
  QuitSignals quit_signals;
  QtOpenDialog open_dialog;
  QtMessageBoxes boxes;
  QtSetDialogs set_dialogs;
  std::unique_ptr<BrowseForFolerModule::ShellLayer> shell;
  frmMain window(open_dialog, boxes, set_dialogs,
                 [&shell](const std::string& start, const std::string& prompt) {
                   return BrowseForFolerModule::BrowseForFolder(start, prompt, *shell);
                 });
  // The window owns the picker, which is made once the window exists.
  shell = BrowseForFolerModule::MakeQtShellLayer(&window);
  int quit_signal = 0;
  QObject::connect(&quit_signals, &QuitSignals::Received, &window, [&](int signal_number) {
    if (quit_signal == 0) quit_signal = signal_number;
    window.StopAndClose();
  });
  window.show();
  if (started) started(window);
  // What the command line names opens once the window is up, so a refusal shows over it.
  QTimer::singleShot(0, &window, [&window, &launch] {
    if (launch.kind == Launch::Kind::kWrong)
      window.RefuseArgument(launch.error, true);
    else if (!launch.path.empty())
      window.OpenArgument(launch.path);
  });
  const int status = app.exec();
  return quit_signal != 0 ? 128 + quit_signal : status;
}

}  // namespace velmo
