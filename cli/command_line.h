// What velmo-cli was asked to do, read from its arguments.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "split.h"

namespace velmo {

enum class Task { kHelp, kVersion, kSplit, kJoin, kVerify, kRepair, kProtect };

struct Command {
  Task task = Task::kHelp;
  std::string path;  // the file to split, or the pieces folder
  std::int64_t piece_size = kDefaultPieceSize;
  // -o: split: the pieces folder; join: the folder the joined file goes to. Empty: the default.
  std::string output;
  bool beside = false;
  bool numbered = false;  // split --numbered
  bool yes = false;
  bool accept_damaged = false;
  std::string name;  // join --name: the joined file's name
  bool quiet = false;
  // -r: recovery pieces, a count or a percentage of the pieces (rounded up); 0: none (split).
  int recovery_pieces = 0;
  int recovery_percent = 0;
};

// A wrong call: what was wrong, in Russian, without the program's name.
struct UsageError {
  std::string message;
};

// -b reads its size with the one size grammar, SizeReading::kStrict.
std::variant<Command, UsageError> ParseCommandLine(int argc, const char* const* argv);

// The --help text.
const std::string& HelpText();

}  // namespace velmo
