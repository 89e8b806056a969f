// velmo-cli: splits, joins and checks piece sets from a terminal or a script, through the same
// core as the window.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "command_line.h"
#include "join.h"
#include "nt_func.h"
#include "piece_set.h"
#include "split.h"
#include "terminal.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// A path made absolute, so that messages name files wherever they are read, and the core finds
// a source's folder part. Only "." levels are dropped; ".." stays, as it may cross a link.
std::string AbsolutePath(const std::string& path) {
  std::string text = path;
  if (text.empty() || text.front() != '/') {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec) text = cwd.string() + "/" + text;
  }
  std::string clean;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.size();
    const std::string level = text.substr(start, end - start);
    if (!level.empty() && level != ".") clean += "/" + level;
    start = end + 1;
  }
  return clean.empty() ? "/" : clean;
}

// The window's suggestion for the pieces folder: the file's name without its last four
// characters, then "_vlm"; its start value "Velmo" when the path is too short to cut.
std::string DefaultFolderName(const std::string& source) {
  try {
    return NT_Func::GetFn(NT_Func::CutExt(source)) + "_vlm";
  } catch (const std::exception&) {
    return "Velmo";
  }
}

// Ends a run: the result line on success, the outcome's message otherwise.
int Finish(const velmo::Outcome& outcome, const std::string& result, const velmo::Command& command,
           velmo::MessageBoxes& boxes) {
  if (outcome.Cancelled()) {
    std::fputs("velmo-cli: прервано, ничего не осталось\n", stderr);
    return kExitFailed;
  }
  if (!outcome.Done()) {
    boxes.Show(outcome.box);
    return kExitFailed;
  }
  if (!command.quiet) {
    std::printf("%s\n", result.c_str());
    if (std::fflush(stdout) != 0) {
      std::perror("velmo-cli: стандартный вывод");
      return kExitFailed;
    }
  }
  return kExitDone;
}

int Run(const velmo::Command& command) {
  velmo::CatchInterrupts();
  velmo::TerminalBoxes boxes(command.yes);
  velmo::ProgressLine progress(!command.quiet && ::isatty(STDERR_FILENO));
  const auto interrupted = [] {
    std::fputs("velmo-cli: прервано, ничего не записано\n", stderr);
    return kExitFailed;
  };

  switch (command.action) {
    case velmo::Action::kSplit: {
      velmo::SplitInputs in;
      in.source_path = AbsolutePath(command.path);
      in.size_text = std::to_string(command.piece_size);
      if (!command.output.empty())
        in.folder_path = command.output;
      else if (command.beside)
        in.into_named_folder = false;
      else
        in.folder_name = DefaultFolderName(in.source_path);
      std::optional<velmo::SplitJob> job = velmo::PlanSplit(in, boxes);
      if (velmo::Interrupted()) return interrupted();
      if (!job) return kExitFailed;
      const velmo::Outcome outcome = job->Run(progress.Callback());
      job.reset();  // the folder's lock goes before anything is printed
      progress.Clear();
      return Finish(outcome, std::to_string(outcome.pieces), command, boxes);
    }
    case velmo::Action::kJoin: {
      std::optional<velmo::JoinJob> job = velmo::PlanJoinFolder(AbsolutePath(command.path), boxes);
      if (velmo::Interrupted()) return interrupted();
      if (!job) return kExitFailed;
      const velmo::Outcome outcome = job->Run(progress.Callback());
      job.reset();
      progress.Clear();
      return Finish(outcome, outcome.path, command, boxes);
    }
    case velmo::Action::kVerify: {
      const std::string folder = AbsolutePath(command.path);
      const velmo::Outcome outcome = velmo::VerifySet(folder, progress.Callback());
      progress.Clear();
      // A set without a record passes on its structure alone: say so.
      std::error_code ec;
      if (outcome.Done() && !command.quiet &&
          !std::filesystem::exists(std::filesystem::path(folder) / velmo::kRecordFileName, ec))
        boxes.Show(outcome.box);
      return Finish(outcome, std::to_string(outcome.pieces), command, boxes);
    }
    case velmo::Action::kHelp:
    case velmo::Action::kVersion:
      break;
  }
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = velmo::ParseCommandLine(argc, argv);
  if (const auto* error = std::get_if<velmo::UsageError>(&parsed)) {
    std::fprintf(stderr, "velmo-cli: %s\nПодробнее: velmo-cli --help\n", error->message.c_str());
    return kExitUsage;
  }
  const velmo::Command& command = std::get<velmo::Command>(parsed);
  if (command.action == velmo::Action::kHelp) {
    std::fputs(velmo::HelpText().c_str(), stdout);
    return kExitDone;
  }
  if (command.action == velmo::Action::kVersion) {
    std::printf("velmo-cli %s\n", VELMO_VERSION);
    return kExitDone;
  }
  return Run(command);
}
