#include "launch.h"

namespace velmo {

std::vector<std::string> LaunchArguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void ReachLaunchTerminal() {}

// Qt chooses Fusion here itself, or what the user's desktop asks for.
void UseFusionStyle() {}

}  // namespace velmo
