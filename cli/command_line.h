// What velmo-cli was asked to do, read from its arguments.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace velmo {

enum class Action { kHelp, kVersion, kSplit, kJoin, kVerify };

inline constexpr std::int64_t kDefaultPieceSize = 1340000;  // the window's start value

struct Command {
  Action action = Action::kHelp;
  std::string path;  // the file to split, or the pieces folder
  std::int64_t piece_size = kDefaultPieceSize;
  std::string output;  // -o: the pieces folder; empty for the default
  bool beside = false;
  bool yes = false;
  bool quiet = false;
};

// A wrong call: what was wrong, in Russian, without the program's name.
struct UsageError {
  std::string message;
};

std::variant<Command, UsageError> ParseCommandLine(int argc, const char* const* argv);

// The --help text.
const std::string& HelpText();

}  // namespace velmo
