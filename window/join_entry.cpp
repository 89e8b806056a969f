#include "join_entry.h"

#include <cstddef>

#include "path_parts.h"
#include "piece_names.h"
#include "piece_set.h"
#include "platform.h"
#include "presenter.h"
#include "set_kinds.h"
#include "set_on_disk.h"
#include "size_text.h"

namespace velmo {

namespace {

// A user who keeps giving names the system refuses is asked again, but not for ever.
constexpr int kMostQuestions = 20;

// Longer names are cut to this many bytes for a suggestion: what every common file system holds.
constexpr std::size_t kSuggestedNameBytes = 200;

const char* const kNameTitle = "Имя склеенного файла";
const char* const kAskName = "Под каким именем сохранить склеенный файл?";

enum class Met { kNot, kAnswered, kCancelled };

// What the set at `path` (a folder, or a file of a set) is, where the folder's sets tell it.
const FoundSet* SetAt(const std::string& path, std::vector<FoundSet>& sets) {
  const bool file = os::KindOf(path) == os::Kind::kFile;
  std::string folder = file ? FolderOfPath(path) : path;
  if (folder.empty()) folder = std::string(1, kSep);
  try {
    sets = FindSets(os::Folder::Open(WithSep(folder)));
  } catch (const FileError&) {
    return nullptr;
  }
  if (file) return SetOfFile(sets, NameInPath(path));
  return sets.size() == 1 ? &sets.front() : nullptr;
}

// A name for a set that records none: its prefix, as GNU split's pieces carry it ("x" for
// xaa, xab, …), without what only joins it to the suffix.
std::string NameFromPrefix(const std::string& path) {
  std::vector<FoundSet> sets;
  const FoundSet* set = SetAt(path, sets);
  std::string prefix = set != nullptr ? set->prefix : std::string();
  while (prefix.size() > 1 && (prefix.back() == '.' || prefix.back() == '_' ||
                               prefix.back() == '-' || prefix.back() == ' '))
    prefix.pop_back();
  return os::SuggestedName(prefix.empty() ? "x" : prefix);
}

// `name` cut to `bytes` at a whole character, keeping a short extension.
std::string Shortened(const std::string& name, std::size_t bytes) {
  if (name.size() <= bytes) return name;
  const std::size_t dot = name.rfind('.');
  const std::string extension =
      dot != std::string::npos && dot > 0 && name.size() - dot <= 16 ? name.substr(dot) : "";
  std::size_t keep = bytes - extension.size();
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep) + extension;
}

// `name` as a question quotes it: a very long one shortened in its middle, so the question
// still reads as one.
std::string Quoted(const std::string& name) {
  constexpr std::size_t kHead = 70, kTail = 20;
  std::vector<std::size_t> starts;  // where each character begins
  for (std::size_t i = 0; i < name.size(); ++i)
    if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (starts.size() <= kHead + kTail + 10) return "«" + name + "»";
  return "«" + name.substr(0, starts[kHead]) + "…" + name.substr(starts[starts.size() - kTail]) +
         "»";
}

// The name a kBadName refusal concerns: its path without the folder the request named.
std::string RefusedName(const Problem& problem, const std::string& path) {
  const std::string folder =
      WithSep(os::KindOf(path) == os::Kind::kFile ? FolderOfPath(path) : path);
  if (problem.path.size() > folder.size() && problem.path.compare(0, folder.size(), folder) == 0)
    return problem.path.substr(folder.size());
  return NameInPath(problem.path);
}

const char* Verb(Action action) {
  switch (action) {
    case Action::kVerify:
      return "проверить";
    case Action::kRepair:
      return "восстановить";
    case Action::kProtect:
      return "дополнить кусками восстановления";
    default:
      return "склеить";
  }
}

const char* AcceptCaption(Action action) {
  switch (action) {
    case Action::kVerify:
      return "Проверить";
    case Action::kRepair:
      return "Восстановить";
    case Action::kProtect:
      return "Добавить";
    default:
      return "Склеить";
  }
}

NameRequest AskingName(std::string text, std::string suggestion) {
  NameRequest request;
  request.title = kNameTitle;
  request.text = std::move(text);
  request.suggestion = std::move(suggestion);
  request.accept = "Склеить";
  request.refusal = [](const std::string& name) { return os::InvalidNameReason(name); };
  return request;
}

// Meets a refusal the user can answer: several sets (which one?), no name or one the system
// cannot hold (under which name?). kAnswered with `answers` changed for another plan.
Met Meet(Action action, const Problem& problem, JoinAnswers& answers, SetDialogs& dialogs) {
  switch (problem.code) {
    case ProblemCode::kSeveralSets: {
      std::vector<SetSummary> sets;
      try {
        sets = SummarizeSets(problem.path);
      } catch (const FileError&) {
        return Met::kNot;
      }
      if (sets.size() < 2) return Met::kNot;
      SetChoiceRequest request;
      request.title = "Выбор набора кусков";
      request.text = "В каталоге " + problem.path + " несколько наборов кусков. Какой из них " +
                     Verb(action) + "?";
      request.accept = AcceptCaption(action);
      for (const SetSummary& s : sets)
        request.sets.push_back({s.label, s.name, SizeText(s.bytes), s.pieces});
      const std::optional<std::size_t> chosen = dialogs.ChooseSet(request);
      if (!chosen || *chosen >= sets.size()) return Met::kCancelled;
      // A set that only its folder names would be refused the same way again.
      if (sets[*chosen].file == answers.path) return Met::kNot;
      answers.path = sets[*chosen].file;
      return Met::kAnswered;
    }
    case ProblemCode::kNoName: {
      if (action != Action::kJoin) return Met::kNot;
      const std::optional<std::string> name = dialogs.AskName(AskingName(
          "В наборе кусков «" + NameInPath(problem.path) + "» не записано имя файла. " + kAskName,
          NameFromPrefix(answers.path)));
      if (!name || name->empty()) return Met::kCancelled;
      answers.name = *name;
      return Met::kAnswered;
    }
    case ProblemCode::kBadName: {
      if (action != Action::kJoin) return Met::kNot;
      const std::string refused = RefusedName(problem, answers.path);
      const std::string whose = answers.name.empty() ? ", записанное в наборе кусков," : "";
      const std::optional<std::string> name = dialogs.AskName(
          AskingName("Имя " + Quoted(refused) + whose +
                         " не может быть именем файла: " + ReasonFor(problem) + ". " + kAskName,
                     Shortened(os::SuggestedName(refused), kSuggestedNameBytes)));
      if (!name || name->empty()) return Met::kCancelled;
      answers.name = *name;
      return Met::kAnswered;
    }
    default:
      return Met::kNot;
  }
}

// Plans with `plan` (answers, refusal) until it is refused for nothing the user can answer; the
// refusal that stands is shown.
template <typename PlanFn>
std::optional<Work> PlanAnswering(Action action, JoinAnswers& answers, MessageBoxes& boxes,
                                  SetDialogs& dialogs, PlanFn plan) {
  for (int asked = 0;; ++asked) {
    Refusal refusal;
    std::optional<Work> work = plan(answers, &refusal);
    if (work || !refusal) return work;
    const Met met = asked < kMostQuestions ? Meet(action, *refusal, answers, dialogs) : Met::kNot;
    if (met == Met::kCancelled) return std::nullopt;
    if (met == Met::kNot) {
      boxes.Show(MessageFor(action, *refusal));
      return std::nullopt;
    }
  }
}

// The join `answers` describe, answering Yes to `follow_up` where there is one.
std::optional<Work> PlanJoinOf(JoinAnswers& answers, MessageBoxes& boxes, SetDialogs& dialogs,
                               const Question* follow_up = nullptr) {
  const std::vector<Question> before = answers.asked;
  return PlanAnswering(
      Action::kJoin, answers, boxes, dialogs, [&](JoinAnswers& a, Refusal* refusal) {
        JoinRequest request;
        request.pieces_folder = a.path;
        request.name = a.name;
        if (follow_up != nullptr) Answer(request, *follow_up);
        std::vector<Question> answered;
        std::optional<Work> work = PlanJoinWork(request, boxes, before, &answered, refusal);
        for (const Question& q : answered) a.asked.push_back(q);
        return work;
      });
}

}  // namespace

std::string SetFolderFor(JoinState& state, const BrowseForFolderFn& browse,
                         const std::string& start) {
  if (!state.JoinByDrop) {
    state.JoinDir = browse(start, kJoinPrompt);
    if (state.JoinDir.empty()) return {};
  }
  // Added once: a repeated request after a failed drop must not grow the path.
  if (os::KindOf(state.JoinDir) == os::Kind::kFolder && MayHoldSet(state.JoinDir))
    state.JoinDir = WithSep(state.JoinDir);
  return state.JoinDir;
}

std::optional<Work> PlanJoinRequest(JoinState& state, const BrowseForFolderFn& browse,
                                    const std::string& start, MessageBoxes& boxes,
                                    SetDialogs& dialogs, JoinAnswers* answers) {
  JoinAnswers own;
  JoinAnswers& a = answers != nullptr ? *answers : own;
  a = JoinAnswers{};
  if (SetFolderFor(state, browse, start).empty()) return std::nullopt;
  a.path = state.JoinDir;
  return PlanJoinOf(a, boxes, dialogs);
}

std::optional<Work> PlanJoinDrop(JoinState& state, const std::vector<std::string>& dropped,
                                 const BrowseForFolderFn& browse, const std::string& start,
                                 MessageBoxes& boxes, SetDialogs& dialogs, JoinAnswers* answers) {
  const std::string path = dropped.empty() ? std::string() : dropped.front();
  state.JoinDir = path;
  if (path.empty()) return std::nullopt;
  MessageBoxRequest refusal;
  if (!TakeDroppedFolder(state, path, refusal)) {
    boxes.Show(refusal);
    return std::nullopt;
  }
  return PlanJoinRequest(state, browse, start, boxes, dialogs, answers);
}

std::optional<Work> PlanSetRequest(Action action, JoinState& state, const BrowseForFolderFn& browse,
                                   const std::string& start, MessageBoxes& boxes,
                                   SetDialogs& dialogs, RecoveryAmount recovery) {
  JoinAnswers answers;
  answers.path = SetFolderFor(state, browse, start);
  if (answers.path.empty()) return std::nullopt;
  return PlanAnswering(action, answers, boxes, dialogs, [&](JoinAnswers& a, Refusal* refusal) {
    switch (action) {
      case Action::kRepair:
        return PlanRepairWork(a.path, boxes, refusal);
      case Action::kProtect:
        return PlanProtectWork(a.path, recovery.pieces, recovery.percent, boxes, refusal);
      default:
        return PlanVerifyWork(a.path, boxes, refusal);
    }
  });
}

bool TakeDroppedFolder(JoinState& state, const std::string& path, MessageBoxRequest& refusal) {
  if (os::KindOf(path) == os::Kind::kFile) {
    // Taken as `velmo FILE` takes it, naming its set; a lone ".div" file is no set.
    if (TakeSetFile(state, path, refusal) == FileForJoin::kSetFile) return true;
  } else if (MayHoldSet(path)) {
    state.JoinDir = path;
    state.JoinByDrop = true;
    return true;
  }
  refusal = MessageFor(Action::kJoin, Problem{ProblemCode::kNoPieces, path});
  state.JoinByDrop = false;
  state.JoinDir.clear();
  return false;
}

FileForJoin TakeSetFile(JoinState& state, const std::string& file, MessageBoxRequest& refusal) {
  const std::string name = NameInPath(file);
  std::string folder = FolderOfPath(file);
  if (folder.empty()) folder = std::string(1, kSep);
  std::vector<FoundSet> sets;
  try {
    sets = FindSets(os::Folder::Open(WithSep(folder)));
  } catch (const FileError&) {
    return FileForJoin::kNoSet;
  }
  const FoundSet* of = SetOfFile(sets, name);
  const bool recovery = IsRecoveryFileName(name);
  if (of == nullptr && !recovery) return FileForJoin::kNoSet;
  // A Velmo set is there with any ".div" file: it is one only with its info file beside.
  if (recovery || of->kind == SetKind::kVelmo) {
    if (!MayHoldSet(folder)) {
      if (MatchesDivPattern(name)) return FileForJoin::kNoSet;
      refusal = MessageFor(Action::kJoin, Problem{ProblemCode::kNoPieces, folder});
      return FileForJoin::kRefused;
    }
    if (recovery)
      return TakeDroppedFolder(state, folder, refusal) ? FileForJoin::kSetFile
                                                       : FileForJoin::kRefused;
  }
  state.JoinDir = file;
  state.JoinByDrop = true;
  return FileForJoin::kSetFile;
}

std::string JoinFolder(const JoinState& state) {
  if (state.JoinDir.empty() || os::KindOf(state.JoinDir) != os::Kind::kFile) return state.JoinDir;
  return FolderOfPath(state.JoinDir);
}

bool HasFollowUp(const Outcome& outcome) {
  if (outcome.Done() || outcome.Cancelled()) return false;
  const Problem* main = outcome.MainProblem();
  return outcome.follow_up || (main != nullptr && main->code == ProblemCode::kBadName);
}

std::optional<Work> PlanJoinFollowUp(JoinAnswers& answers, const Outcome& outcome,
                                     MessageBoxes& boxes, SetDialogs& dialogs) {
  if (!HasFollowUp(outcome)) return std::nullopt;
  if (!outcome.follow_up) {
    // The name is known only now: asked as the plan would have asked it.
    if (Meet(Action::kJoin, *outcome.MainProblem(), answers, dialogs) != Met::kAnswered)
      return std::nullopt;
    return PlanJoinOf(answers, boxes, dialogs);
  }
  if (boxes.Show(MessageFor(*outcome.follow_up)) != kAnswerYes) return std::nullopt;
  JoinRequest probe;
  if (!Answer(probe, *outcome.follow_up)) return std::nullopt;
  return PlanJoinOf(answers, boxes, dialogs, &*outcome.follow_up);
}

void FinishJoin(JoinState& state, const Outcome& outcome) {
  if (outcome.Done()) state.JoinByDrop = false;
}

}  // namespace velmo
