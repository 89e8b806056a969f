#include "working_folder.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "copy_engine.h"
#include "piece_set.h"

namespace velmo {

namespace {

constexpr std::string_view kSplitPrefix = ".velmo-split-";
constexpr std::string_view kJoinPrefix = ".velmo-join-";
constexpr std::string_view kRepairPrefix = ".velmo-repair-";
constexpr std::string_view kJournalName = "journal";
constexpr std::string_view kJournalNewName = "journal.new";
constexpr std::string_view kEarlierName = "earlier";
// A journal's first line. Version 1 journals recorded no sizes or hashes: their commits cannot
// be shown to be ours.
constexpr std::string_view kMark = "velmo-stage 2";
constexpr std::string_view kOldMark = "velmo-stage 1";
constexpr std::string_view kCommitLine = "commit";
// Far more than a commit of 999 pieces with their recovery files needs.
constexpr std::size_t kMaxJournal = 1 << 20;
// The random part CreateUniqueFolder adds.
constexpr std::size_t kRandomChars = 8;

std::function<void(int)>& StepHook() {
  static std::function<void(int)> hook;
  return hook;
}

void Notify(int step) {
  if (StepHook()) StepHook()(step);
}

std::string_view PrefixOf(WorkKind kind) {
  switch (kind) {
    case WorkKind::kJoin:
      return kJoinPrefix;
    case WorkKind::kRepair:
      return kRepairPrefix;
    case WorkKind::kSplit:
      break;
  }
  return kSplitPrefix;
}

std::string_view KindText(WorkKind kind) {
  switch (kind) {
    case WorkKind::kJoin:
      return "join";
    case WorkKind::kRepair:
      return "repair";
    case WorkKind::kSplit:
      break;
  }
  return "split";
}

// The kind of working folder a name is, by the names CreateUniqueFolder makes.
std::optional<WorkKind> KindOfName(std::string_view name) {
  for (WorkKind kind : {WorkKind::kSplit, WorkKind::kJoin, WorkKind::kRepair}) {
    const std::string_view prefix = PrefixOf(kind);
    if (!name.starts_with(prefix) || name.size() != prefix.size() + kRandomChars) continue;
    const std::string_view tail = name.substr(prefix.size());
    if (std::all_of(tail.begin(), tail.end(),
                    [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }))
      return kind;
  }
  return std::nullopt;
}

struct Step {
  bool aside = false;  // an earlier file out of the way, into earlier/; else a staged one in
  std::string name;
  std::int64_t size = 0;
  std::optional<Hash128> hash;  // "in" steps
};

struct Journal {
  bool current = true;  // written by this version: its commit can be checked
  WorkKind kind = WorkKind::kSplit;
  bool commit = false;
  std::vector<Step> steps;
};

std::string JournalText(WorkKind kind, const std::vector<Step>* steps) {
  std::string text = std::string(kMark) + "\n" + std::string(KindText(kind)) + "\n";
  if (steps) {
    text += std::string(kCommitLine) + "\n";
    for (const Step& s : *steps) {
      if (s.aside)
        text += "aside " + std::to_string(s.size) + " " + s.name + "\n";
      else
        text += "in " + std::to_string(s.size) + " " + (s.hash ? s.hash->Hex() : "-") + " " +
                s.name + "\n";
    }
  }
  return text;
}

std::optional<std::int64_t> ParseSize(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Cuts the first word off `line`; nullopt when there is no blank after it.
std::optional<std::string_view> Word(std::string_view& line) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view word = line.substr(0, blank);
  line.remove_prefix(blank + 1);
  return word;
}

std::optional<Step> ParseStep(std::string_view line) {
  Step step;
  const std::optional<std::string_view> verb = Word(line);
  if (!verb || (*verb != "aside" && *verb != "in")) return std::nullopt;
  step.aside = *verb == "aside";
  const std::optional<std::string_view> size_text = Word(line);
  const std::optional<std::int64_t> size = size_text ? ParseSize(*size_text) : std::nullopt;
  if (!size) return std::nullopt;
  step.size = *size;
  if (!step.aside) {
    const std::optional<std::string_view> hash = Word(line);
    if (!hash) return std::nullopt;
    if (*hash != "-") {
      step.hash = Hash128::FromHex(*hash);
      if (!step.hash) return std::nullopt;
    }
  }
  // Names inside the folder only, and none of ours.
  if (!os::IsValidFileName(line) || line.starts_with(kWorkPrefix) || line == kJournalName)
    return std::nullopt;
  step.name = std::string(line);
  return step;
}

// Parses a journal's text; nullopt for anything that is not one of ours. Outside input: only
// plain names inside the folder are taken from it.
std::optional<Journal> ParseJournal(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  if (lines.size() < 2) return std::nullopt;
  Journal journal;
  if (lines[0] == kOldMark)
    journal.current = false;
  else if (lines[0] != kMark)
    return std::nullopt;
  bool known = false;
  for (WorkKind kind : {WorkKind::kSplit, WorkKind::kJoin, WorkKind::kRepair}) {
    if (lines[1] == KindText(kind)) {
      journal.kind = kind;
      known = true;
    }
  }
  if (!known) return std::nullopt;
  if (lines.size() > 2 && lines[2] == kCommitLine) {
    journal.commit = true;
    if (!journal.current) return journal;
    for (std::size_t i = 3; i < lines.size(); ++i) {
      std::optional<Step> step = ParseStep(lines[i]);
      if (!step) return std::nullopt;
      journal.steps.push_back(std::move(*step));
    }
  } else if (lines.size() > 2) {
    return std::nullopt;
  }
  return journal;
}

std::optional<Journal> ReadJournal(const os::Folder& stage) {
  if (stage.KindOf(kJournalName) != os::Kind::kFile) return std::nullopt;
  os::File file = stage.OpenForReading(kJournalName);
  std::string text(kMaxJournal + 1, '\0');
  text.resize(file.ReadAt(text.data(), text.size(), 0));
  if (text.size() > kMaxJournal) return std::nullopt;
  return ParseJournal(text);
}

void WriteJournal(const os::Folder& stage, std::string_view text) {
  // Replaced whole by a rename, so a crash leaves the old journal or the new one.
  if (stage.KindOf(kJournalNewName) != os::Kind::kNone) stage.RemoveFile(kJournalNewName);
  stage.WriteNew(kJournalNewName, text);
  stage.Rename(kJournalNewName, stage, kJournalName);
  stage.Sync();
}

bool HasSize(const os::Folder& folder, std::string_view name, std::int64_t size) {
  if (folder.KindOf(name) != os::Kind::kFile) return false;
  const std::optional<os::FileState> state = folder.StateOf(name);
  return state && state->size == size;
}

// The staged file of an "in" step, in `folder`, as the journal recorded it.
bool IsStagedFile(const os::Folder& folder, const Step& step) {
  return step.hash && HasSize(folder, step.name, step.size) &&
         HashFile(folder, step.name) == *step.hash;
}

// Removes a working folder's files (regular files and links: everything in it is ours by where
// it is), its earlier/ and itself. A folder someone else put there stays, and then so do the
// journal and the working folder: a folder is ours only while its journal says so.
void RemoveWorkingFolder(const os::Folder& folder, const std::string& name) {
  os::Folder stage = folder.OpenFolder(name);
  if (stage.KindOf(kEarlierName) == os::Kind::kFolder) {
    os::Folder earlier = stage.OpenFolder(kEarlierName);
    bool kept = false;
    for (const os::Folder::Entry& e : earlier.List()) {
      if (e.kind != os::Kind::kFolder)
        earlier.RemoveFile(e.name);
      else
        kept = true;
    }
    if (!kept) stage.RemoveEmptyFolder(kEarlierName);
  }
  bool journal = false, kept = false;
  for (const os::Folder::Entry& e : stage.List()) {
    if (e.kind == os::Kind::kFolder)
      kept = true;
    else if (e.name == kJournalName)
      journal = true;
    else
      stage.RemoveFile(e.name);
  }
  if (kept) return;
  // The journal last, once the removals before it are durable: a cut anywhere here leaves a
  // folder the next run can still tell is ours, or an empty one, which goes.
  if (journal) {
    stage.Sync();
    stage.RemoveFile(kJournalName);
  }
  folder.RemoveEmptyFolder(name);
}

// Where each name stands in a commit's steps: its earlier file set aside, its staged file in.
struct NameSteps {
  std::optional<std::size_t> aside, in;
};

NameSteps StepsOf(const std::vector<Step>& steps, const std::string& name) {
  NameSteps at;
  for (std::size_t i = 0; i < steps.size(); ++i)
    if (steps[i].name == name) (steps[i].aside ? at.aside : at.in) = i;
  return at;
}

// Undoes the first `done` steps of a commit, last first. With `remove_new` a staged file also
// leaves the place where no earlier file stood (a split's pieces beyond the earlier count);
// without it (a repair) such a file stays, as it is the set's and nothing else was there.
void UndoSteps(const os::Folder& folder, const os::Folder& stage, const os::Folder& earlier,
               const std::vector<Step>& steps, std::size_t done, bool remove_new) {
  for (std::size_t i = done; i-- > 0;) {
    const Step& s = steps[i];
    if (s.aside) {
      if (!earlier.RenameNoReplace(s.name, folder, s.name))
        throw FileError(folder.Shown(s.name), ReasonText(ErrorCode::kExists), ErrorCode::kExists);
    } else if (remove_new || StepsOf(steps, s.name).aside) {
      if (!folder.RenameNoReplace(s.name, stage, s.name))
        throw FileError(stage.Shown(s.name), ReasonText(ErrorCode::kExists), ErrorCode::kExists);
    }
  }
}

// How far an interrupted commit went, by what is where. The steps done must be a prefix of the
// journal's, and every file must be where that prefix puts it, with the size the journal
// recorded (and, for a staged file now in place, its hash: a roll back takes it out again).
// nullopt when they do not agree.
std::optional<std::size_t> StepsDone(const os::Folder& folder, const os::Folder& stage,
                                     const os::Folder& earlier, const std::vector<Step>& steps) {
  const auto is_done = [&](const Step& s) {
    return s.aside ? earlier.KindOf(s.name) != os::Kind::kNone
                   : stage.KindOf(s.name) == os::Kind::kNone;
  };
  std::size_t done = 0;
  while (done < steps.size() && is_done(steps[done])) ++done;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    const NameSteps at = StepsOf(steps, s.name);
    // The same name twice in one direction is no journal of ours.
    if ((s.aside ? at.aside : at.in) != i) return std::nullopt;
    const bool aside_done = at.aside && *at.aside < done;
    const bool in_done = at.in && *at.in < done;
    if (s.aside) {
      if (at.in && *at.in < i) return std::nullopt;
      if (aside_done) {
        if (!HasSize(earlier, s.name, s.size)) return std::nullopt;
        // Empty in place, unless its staged file has followed it in (checked below).
        if (!in_done && folder.KindOf(s.name) != os::Kind::kNone) return std::nullopt;
      } else if (earlier.KindOf(s.name) != os::Kind::kNone || !HasSize(folder, s.name, s.size)) {
        return std::nullopt;
      }
    } else if (in_done) {
      if (!IsStagedFile(folder, s)) return std::nullopt;
    } else {
      if (!HasSize(stage, s.name, s.size)) return std::nullopt;
      // In place: the earlier file while its setting aside is still to come, else nothing.
      if ((!at.aside || aside_done) && folder.KindOf(s.name) != os::Kind::kNone)
        return std::nullopt;
    }
  }
  return done;
}

// Every staged file is in place with the size the journal recorded: the commit went through and
// only its clean-up was cut off. Sizes suffice, as finishing removes nothing in place.
bool AllIn(const os::Folder& folder, const os::Folder& stage, const std::vector<Step>& steps) {
  return std::any_of(steps.begin(), steps.end(), [](const Step& s) { return !s.aside; }) &&
         std::all_of(steps.begin(), steps.end(), [&](const Step& s) {
           return s.aside ||
                  (stage.KindOf(s.name) == os::Kind::kNone && HasSize(folder, s.name, s.size));
         });
}

enum class Verdict { kRemove, kComplete, kRollBack, kLeave };

struct Judged {
  Verdict verdict = Verdict::kLeave;
  std::size_t done = 0;
  std::optional<Journal> journal;
};

Judged Judge(const os::Folder& folder, const std::string& name, WorkKind kind) {
  Judged j;
  const os::Folder stage = folder.OpenFolder(name);
  j.journal = ReadJournal(stage);
  if (!j.journal) {
    // Emptied by a clean-up that was cut off before the folder itself went.
    if (stage.List().empty()) j.verdict = Verdict::kRemove;
    return j;
  }
  // Never committed: nothing in place was touched, and all it holds is its own.
  if (!j.journal->commit) {
    j.verdict = Verdict::kRemove;
    return j;
  }
  if (!j.journal->current || j.journal->kind != kind || kind == WorkKind::kJoin) return j;
  const std::vector<Step>& steps = j.journal->steps;
  if (AllIn(folder, stage, steps)) {
    j.verdict = Verdict::kComplete;
    return j;
  }
  if (stage.KindOf(kEarlierName) != os::Kind::kFolder) return j;
  const std::optional<std::size_t> done =
      StepsDone(folder, stage, stage.OpenFolder(kEarlierName), steps);
  if (!done) return j;
  j.done = *done;
  j.verdict = Verdict::kRollBack;
  return j;
}

template <typename Each>
void ForEachWorkingFolder(const os::Folder& folder, Each&& each) {
  for (const os::Folder::Entry& e : folder.List()) {
    if (e.kind != os::Kind::kFolder) continue;
    const std::optional<WorkKind> kind = KindOfName(e.name);
    if (kind) each(e.name, *kind);
  }
}

}  // namespace

bool IsJournalText(std::string_view text) { return ParseJournal(text).has_value(); }

void SetCommitStepHook(std::function<void(int step)> hook) { StepHook() = std::move(hook); }

WorkingFolder::WorkingFolder(const os::Folder* folder, WorkKind kind, std::string name,
                             os::Folder files)
    : folder_(folder), kind_(kind), name_(std::move(name)), files_(std::move(files)) {}
WorkingFolder::WorkingFolder(WorkingFolder&& other) noexcept
    : folder_(std::exchange(other.folder_, nullptr)),
      kind_(other.kind_),
      name_(std::move(other.name_)),
      files_(std::move(other.files_)) {}
WorkingFolder& WorkingFolder::operator=(WorkingFolder&& other) noexcept {
  if (this != &other) {
    Discard();
    folder_ = std::exchange(other.folder_, nullptr);
    kind_ = other.kind_;
    name_ = std::move(other.name_);
    files_ = std::move(other.files_);
  }
  return *this;
}
WorkingFolder::~WorkingFolder() { Discard(); }

WorkingFolder WorkingFolder::Create(const os::Folder& folder, WorkKind kind) {
  const std::string name = folder.CreateUniqueFolder(PrefixOf(kind));
  WorkingFolder stage(&folder, kind, name, folder.OpenFolder(name));
  stage.files_.ShowAs(folder.Path());
  stage.files_.WriteNew(kJournalName, JournalText(kind, nullptr), kind != WorkKind::kJoin);
  if (kind != WorkKind::kJoin) {
    stage.files_.CreateFolder(kEarlierName);
    stage.files_.Sync();
  }
  return stage;
}

void WorkingFolder::Discard() {
  if (folder_ == nullptr) return;
  try {
    RemoveWorkingFolder(*folder_, name_);
  } catch (const FileError&) {
    // What cannot go now is removed by the next run; its journal says what it is.
  }
  folder_ = nullptr;
}

void CheckReplaceable(const os::Folder& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const os::Kind kind = folder.KindOf(name);
    if (kind == os::Kind::kFolder) throw FileRefusal(folder.Shown(name), ErrorCode::kIsFolder);
    if (kind == os::Kind::kOther) throw FileRefusal(folder.Shown(name), ErrorCode::kNotRegular);
  }
}

void WorkingFolder::Commit(const std::vector<StagedFile>& files,
                           const std::vector<std::string>& earlier_files) {
  const os::Folder& folder = *folder_;
  std::vector<std::string> names = earlier_files;
  for (const StagedFile& f : files) names.push_back(f.name);
  CheckReplaceable(folder, names);
  const os::Folder earlier = files_.OpenFolder(kEarlierName);
  std::vector<Step> steps;
  const auto aside = [&](const std::string& name) {
    if (folder.KindOf(name) == os::Kind::kNone) return;
    const std::optional<os::FileState> state = folder.StateOf(name);
    steps.push_back({true, name, state ? state->size : 0, std::nullopt});
  };
  const auto staged = [&](const std::string& name) {
    return std::any_of(files.begin(), files.end(),
                       [&](const StagedFile& f) { return os::SameName(f.name, name); });
  };
  // The earlier file of the last name first, so that no run takes the folder for a whole set
  // meanwhile; then what only the earlier set had; then each name's earlier file and new one.
  if (!files.empty()) aside(files.back().name);
  for (const std::string& name : earlier_files)
    if (!staged(name)) aside(name);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const StagedFile& f = files[i];
    if (i + 1 < files.size()) aside(f.name);
    steps.push_back({false, f.name, f.size, f.hash});
  }

  // Before the first rename: the staged files, the journal and the stage itself are durable.
  files_.Sync();
  WriteJournal(files_, JournalText(kind_, &steps));
  folder.Sync();

  std::size_t done = 0;
  try {
    while (done < steps.size()) {
      const Step& s = steps[done];
      if (s.aside)
        folder.Rename(s.name, earlier, s.name);
      else
        files_.Rename(s.name, folder, s.name);
      ++done;
      Notify(static_cast<int>(done));
    }
    folder.Sync();
  } catch (const FileError&) {
    try {
      // This run's own renames: undone whatever they were.
      UndoSteps(folder, files_, earlier, steps, done, true);
      folder.Sync();
    } catch (const FileError&) {
      // The journal stays: the next run under the lock puts the earlier state back.
      folder_ = nullptr;
    }
    throw;
  }
  // The new files are durable in place; the earlier ones kept aside go with the stage.
}

std::shared_ptr<os::File> WorkingFolder::OpenPart(const std::string& shown) {
  os::File part;
  try {
    part = files_.CreateNew(kJoinPartName);
  } catch (const FileError& e) {
    // The user knows the file being made, not our working name for it.
    throw FileError(shown, e.reason(), e.code(), e.system_code());
  }
  part.ShowAs(shown);
  return std::make_shared<os::File>(std::move(part));
}

void WorkingFolder::CommitPart(const std::string& name, bool replace) {
  if (replace) {
    files_.TakePermissions(kJoinPartName, *folder_, name);
    files_.Rename(kJoinPartName, *folder_, name);
  } else if (!files_.RenameNoReplace(kJoinPartName, *folder_, name)) {
    throw FileError(folder_->Shown(name), ReasonText(ErrorCode::kExists), ErrorCode::kExists);
  }
  folder_->Sync();
}

Leftovers FinishLeftovers(const os::Folder& folder) {
  Leftovers result;
  ForEachWorkingFolder(folder, [&](const std::string& name, WorkKind kind) {
    Judged j;
    try {
      j = Judge(folder, name, kind);
      switch (j.verdict) {
        case Verdict::kLeave:
          result.untrusted.push_back(folder.Shown(name));
          return;
        case Verdict::kRemove:
          ++result.removed;
          break;
        case Verdict::kComplete:
          ++result.completed;
          break;
        case Verdict::kRollBack: {
          const os::Folder stage = folder.OpenFolder(name);
          const os::Folder earlier = stage.OpenFolder(kEarlierName);
          UndoSteps(folder, stage, earlier, j.journal->steps, j.done,
                    j.journal->kind == WorkKind::kSplit);
          folder.Sync();
          ++result.rolled_back;
          break;
        }
      }
      RemoveWorkingFolder(folder, name);
    } catch (const FileError&) {
      // Cannot be read or finished as it is: left for the user, named.
      result.untrusted.push_back(folder.Shown(name));
    }
  });
  return result;
}

Leftovers InspectLeftovers(const os::Folder& folder) {
  Leftovers result;
  ForEachWorkingFolder(folder, [&](const std::string& name, WorkKind kind) {
    try {
      const Judged j = Judge(folder, name, kind);
      if (j.verdict == Verdict::kLeave)
        result.untrusted.push_back(folder.Shown(name));
      else if (j.verdict == Verdict::kRollBack)
        result.commit_waiting = true;
    } catch (const FileError&) {
      result.untrusted.push_back(folder.Shown(name));
    }
  });
  return result;
}

}  // namespace velmo
