// velmo: opens the main window with Qt's dialogs, message boxes and folder picker.
#include "launch.h"
#include "program.h"

int main(int argc, char** argv) {
  return velmo::RunVelmo(argc, argv, velmo::LaunchArguments(argc, argv));
}
