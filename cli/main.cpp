// velmo-cli: splits, joins and checks piece sets from a terminal or a script, through the same
// core as the window.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "clean_path.h"
#include "command_line.h"
#include "console.h"
#include "join.h"
#include "path_parts.h"
#include "platform.h"
#include "presenter.h"
#include "protect.h"
#include "repair.h"
#include "verify.h"
#include "split.h"
#include "terminal.h"

namespace {

using velmo::Outcome;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void ToError(const std::string& text) {
  velmo::console::Write(velmo::console::Stream::kError, text);
}

velmo::Action ActionOf(velmo::Task task) {
  switch (task) {
    case velmo::Task::kJoin:
      return velmo::Action::kJoin;
    case velmo::Task::kVerify:
      return velmo::Action::kVerify;
    case velmo::Task::kRepair:
      return velmo::Action::kRepair;
    case velmo::Task::kProtect:
      return velmo::Action::kProtect;
    default:
      return velmo::Action::kSplit;
  }
}

// A run's end as the program reports it: a refusal or a question answered No is a failed
// outcome whose message has been shown already.
struct Ended {
  Outcome outcome;
  bool shown = false;
};

Ended Refused(velmo::Action action, const velmo::Problem& problem, velmo::MessageBoxes& boxes) {
  boxes.Show(velmo::MessageFor(action, problem));
  // The window asks for another name; here it is given with --name. A name only too long for
  // the file system has no nearer one to offer.
  if (action == velmo::Action::kJoin && problem.code == velmo::ProblemCode::kBadName) {
    const std::string name =
        problem.names.empty() ? velmo::NameInPath(problem.path) : problem.names.front();
    const std::string suggested = velmo::os::SuggestedName(name);
    std::fprintf(stderr, "velmo-cli: склейте набор под другим именем: velmo-cli join --name %s\n",
                 suggested == name ? "ИМЯ" : suggested.c_str());
  }
  Outcome outcome;
  outcome.action = action;
  return {outcome, true};
}

// Plans, asks and runs one job; the job, with its folder's lock, is gone when this returns.
// Questions in `asked` were answered Yes for the same request before and are not asked again.
template <typename Job, typename Request>
Ended PlanAndRun(velmo::Action action, velmo::Planned<Job> (*plan)(const Request&),
                 const Request& request, velmo::MessageBoxes& boxes, velmo::ProgressLine& progress,
                 std::vector<velmo::Question>& asked) {
  velmo::Planned<Job> job = plan(request);
  if (!job) return Refused(action, job.problem(), boxes);
  if (!velmo::AskQuestions(*job, boxes, asked, &asked)) {
    Outcome no;
    no.action = action;
    // Ctrl-C at the question stops the run like any other.
    if (velmo::Interrupted()) no.kind = velmo::OutcomeKind::kCancelled;
    return {no, true};
  }
  if constexpr (std::is_same_v<Job, velmo::JoinJob>) {
    if (job->RepairsFirst())
      ToError(
          "velmo-cli: куски потеряны или повреждены; сначала они будут восстановлены по "
          "кускам восстановления\n");
  }
  if (velmo::Interrupted()) {
    Outcome stopped;
    stopped.action = action;
    stopped.kind = velmo::OutcomeKind::kCancelled;
    return {stopped, false};
  }
  Ended ended{job->Run(progress.Callback()), false};
  progress.Clear();
  return ended;
}

Ended Split(const velmo::Command& command, velmo::MessageBoxes& boxes,
            velmo::ProgressLine& progress) {
  velmo::SplitRequest request;
  request.source = velmo::AbsolutePathText(command.path);
  request.piece_size = command.piece_size;
  request.recovery_pieces = command.recovery_pieces;
  request.recovery_percent = command.recovery_percent;
  request.numbered = command.numbered;
  if (!command.output.empty()) {
    request.pieces_folder = velmo::AbsolutePathText(command.output);
  } else {
    std::string name = command.beside ? "" : velmo::DefaultFolderName(request.source);
    // A path too short to cut keeps the window's start value for the folder's name.
    if (!command.beside && name.empty()) name = "Velmo";
    if (const auto problem =
            velmo::PiecesFolderFor(request.source, name, command.beside, request.pieces_folder))
      return Refused(velmo::Action::kSplit, *problem, boxes);
  }
  std::vector<velmo::Question> asked;
  return PlanAndRun(velmo::Action::kSplit, &velmo::PlanSplit, request, boxes, progress, asked);
}

Ended Join(const velmo::Command& command, velmo::MessageBoxes& boxes,
           velmo::ProgressLine& progress) {
  velmo::JoinRequest request;
  request.pieces_folder = velmo::AbsolutePathText(command.path);
  if (!command.output.empty()) request.output_folder = velmo::AbsolutePathText(command.output);
  request.name = command.name;
  std::vector<velmo::Question> asked;
  Ended ended = PlanAndRun(velmo::Action::kJoin, &velmo::PlanJoin, request, boxes, progress, asked);
  if (ended.shown || !ended.outcome.follow_up) return ended;
  // A damaged piece: said as a failure, then offered; only --accept-damaged or the user on the
  // terminal says yes to it, never -y.
  boxes.Show(velmo::MessageFor(ended.outcome));
  velmo::TerminalBoxes anyway_boxes(command.accept_damaged, "--accept-damaged");
  if (anyway_boxes.Show(velmo::MessageFor(*ended.outcome.follow_up)) != velmo::kAnswerYes ||
      !velmo::Answer(request, *ended.outcome.follow_up))
    return {ended.outcome, true};
  return PlanAndRun(velmo::Action::kJoin, &velmo::PlanJoin, request, boxes, progress, asked);
}

int Run(const velmo::Command& command) {
  velmo::CatchInterrupts();
  velmo::TerminalBoxes boxes(command.yes);
  velmo::ProgressLine progress(!command.quiet && velmo::console::ErrorIsTerminal());

  Ended ended;
  std::string result;
  switch (command.task) {
    case velmo::Task::kSplit:
      ended = Split(command, boxes, progress);
      result = std::to_string(ended.outcome.pieces);
      break;
    case velmo::Task::kJoin:
      ended = Join(command, boxes, progress);
      result = ended.outcome.path;
      break;
    case velmo::Task::kVerify: {
      std::vector<velmo::Question> none;
      ended = PlanAndRun(velmo::Action::kVerify, &velmo::PlanVerify,
                         velmo::VerifyRequest{velmo::AbsolutePathText(command.path)}, boxes, progress, none);
      result = std::to_string(ended.outcome.pieces);
      break;
    }
    case velmo::Task::kRepair: {
      std::vector<velmo::Question> none;
      ended = PlanAndRun(velmo::Action::kRepair, &velmo::PlanRepair,
                         velmo::RepairRequest{velmo::AbsolutePathText(command.path)}, boxes, progress, none);
      result = std::to_string(ended.outcome.pieces);
      break;
    }
    case velmo::Task::kProtect: {
      velmo::ProtectRequest request{velmo::AbsolutePathText(command.path), command.recovery_pieces,
                                    command.recovery_percent};
      std::vector<velmo::Question> asked;
      ended = PlanAndRun(velmo::Action::kProtect, &velmo::PlanProtect, request, boxes, progress,
                         asked);
      result = std::to_string(ended.outcome.recovery_pieces);
      break;
    }
    case velmo::Task::kHelp:
    case velmo::Task::kVersion:
      return kExitUsage;
  }

  const Outcome& outcome = ended.outcome;
  if (outcome.Cancelled()) {
    ToError("velmo-cli: прервано, ничего не осталось\n");
    return kExitFailed;
  }
  if (!outcome.Done()) {
    if (!ended.shown) boxes.Show(velmo::MessageFor(outcome));
    return kExitFailed;
  }
  // What is worth saying beside success (a check on the set's shape alone, a commit
  // completed first) is the outcome's whole message.
  if (!command.quiet && !outcome.notes.empty()) boxes.Show(velmo::MessageFor(outcome));
  if (!command.quiet) {
    if (!velmo::console::Write(velmo::console::Stream::kOutput, result + "\n") ||
        std::fflush(stdout) != 0) {
      ToError(std::string("velmo-cli: стандартный вывод: ") + std::strerror(errno) + "\n");
      return kExitFailed;
    }
  }
  return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = velmo::console::Arguments(argc, argv);
  std::vector<const char*> arg_texts;
  for (const std::string& a : args) arg_texts.push_back(a.c_str());
  const auto parsed = velmo::ParseCommandLine(static_cast<int>(arg_texts.size()), arg_texts.data());
  if (const auto* error = std::get_if<velmo::UsageError>(&parsed)) {
    ToError("velmo-cli: " + error->message + "\nПодробнее: velmo-cli --help\n");
    return kExitUsage;
  }
  const velmo::Command& command = std::get<velmo::Command>(parsed);
  if (command.task == velmo::Task::kHelp) {
    velmo::console::Write(velmo::console::Stream::kOutput, velmo::HelpText());
    return kExitDone;
  }
  if (command.task == velmo::Task::kVersion) {
    velmo::console::Write(velmo::console::Stream::kOutput,
                          std::string("velmo-cli ") + VELMO_VERSION + "\n");
    return kExitDone;
  }
  // A fault of the program itself is no refusal of the user's: told as such, with its detail.
  try {
    return Run(command);
  } catch (const std::exception& e) {
    ToError(std::string("velmo-cli: внутренняя ошибка: ") + e.what() + "\n");
    velmo::Problem problem{velmo::ProblemCode::kUnexpected, {}, e.what()};
    ToError("velmo-cli: " + velmo::MessageFor(ActionOf(command.task), problem).text + "\n");
  } catch (...) {
    ToError("velmo-cli: внутренняя ошибка\n");
  }
  return kExitFailed;
}
