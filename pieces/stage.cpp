#include "stage.h"

#include <algorithm>
#include <utility>

#include "copy_engine.h"
#include "piece_set.h"

namespace velmo {

namespace {

constexpr std::string_view kJournalName = "journal";
constexpr std::string_view kJournalNewName = "journal.new";
constexpr std::string_view kEarlierName = "earlier";
// A journal's first line; nothing but Velmo writes it.
constexpr std::string_view kMark = "velmo-stage 1";
constexpr std::string_view kSplitKind = "split";
constexpr std::string_view kJoinKind = "join";
constexpr std::string_view kRepairKind = "repair";
constexpr std::string_view kCommitLine = "commit";
constexpr std::size_t kMaxJournal = 1 << 20;

std::function<void(int)>& StepHook() {
  static std::function<void(int)> hook;
  return hook;
}

struct Step {
  bool aside = false;  // an earlier file out of the way, into earlier/; else a new one in
  std::string name;
};

struct Journal {
  std::string kind;
  bool commit = false;
  std::vector<Step> steps;
};

std::string JournalText(std::string_view kind, const std::vector<Step>* steps) {
  std::string text = std::string(kMark) + "\n" + std::string(kind) + "\n";
  if (steps) {
    text += std::string(kCommitLine) + "\n";
    for (const Step& s : *steps) text += (s.aside ? "aside " : "in ") + s.name + "\n";
  }
  return text;
}

// The journal of a working folder, or nullopt when it carries none of ours. A journal is
// outside input once a folder is copied: only names the set uses are taken from it.
std::optional<Journal> ReadJournal(const os::Folder& stage) {
  if (stage.KindOf(kJournalName) != os::Kind::kFile) return std::nullopt;
  os::File file = stage.OpenForReading(kJournalName);
  std::string text(kMaxJournal, '\0');
  text.resize(file.ReadAt(text.data(), text.size(), 0));
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    lines.emplace_back(text.data() + pos, end - pos);
    pos = end + 1;
  }
  if (lines.size() < 2 || lines[0] != kMark) return std::nullopt;
  Journal journal;
  journal.kind = std::string(lines[1]);
  if (journal.kind != kSplitKind && journal.kind != kJoinKind && journal.kind != kRepairKind)
    return std::nullopt;
  if (lines.size() > 2 && lines[2] == kCommitLine) {
    journal.commit = true;
    for (std::size_t i = 3; i < lines.size(); ++i) {
      Step step;
      std::string_view name;
      if (lines[i].starts_with("aside ")) {
        step.aside = true;
        name = lines[i].substr(6);
      } else if (lines[i].starts_with("in ")) {
        name = lines[i].substr(3);
      } else {
        return std::nullopt;
      }
      if (!os::IsValidFileName(name) || !IsOwnName(name) || name.starts_with(kWorkPrefix))
        return std::nullopt;
      step.name = std::string(name);
      journal.steps.push_back(std::move(step));
    }
  }
  return journal;
}

void WriteJournal(const os::Folder& stage, std::string_view text) {
  // Replaced whole by a rename, so a crash leaves the old journal or the new one.
  if (stage.KindOf(kJournalNewName) != os::Kind::kNone) stage.RemoveFile(kJournalNewName);
  WriteSmallFile(stage, kJournalNewName, text);
  stage.Rename(kJournalNewName, stage, kJournalName);
  stage.Sync();
}

// Removes a working folder's own files (those the set uses, the journal, the part file), its
// empty earlier/ and itself; whatever else someone put there stays, and so does the folder.
void RemoveWorkingFolder(const os::Folder& folder, const std::string& name) {
  os::Folder stage = folder.OpenFolder(name);
  if (stage.KindOf(kEarlierName) == os::Kind::kFolder) {
    os::Folder earlier = stage.OpenFolder(kEarlierName);
    for (const os::Folder::Entry& e : earlier.List())
      if (e.kind != os::Kind::kFolder && IsOwnName(e.name)) earlier.RemoveFile(e.name);
    try {
      stage.RemoveEmptyFolder(kEarlierName);
    } catch (const FileError&) {
    }
  }
  // The journal last: until it goes, the folder is still known as ours. (A stage whose making
  // failed may have none yet.)
  bool journal = false;
  std::size_t kept = 0;
  for (const os::Folder::Entry& e : stage.List()) {
    const bool file = e.kind != os::Kind::kFolder;
    if (file && e.name == kJournalName)
      journal = true;
    else if (file && (IsOwnName(e.name) || e.name == kJournalNewName || e.name == kJoinPartName))
      stage.RemoveFile(e.name);
    else
      ++kept;
  }
  if (kept == 0) {
    if (journal) stage.RemoveFile(kJournalName);
    folder.RemoveEmptyFolder(name);
  }
}

void Notify(int step) {
  if (StepHook()) StepHook()(step);
}

// Puts back the earlier set: every step of a commit undone, last first, as far as it went.
void RollBack(const os::Folder& folder, const os::Folder& stage, const os::Folder& earlier,
              const std::vector<Step>& steps) {
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (it->aside) {
      // A name taken meanwhile: the earlier file stays aside, and with it the journal.
      if (earlier.KindOf(it->name) != os::Kind::kNone &&
          !earlier.RenameNoReplace(it->name, folder, it->name))
        throw FileError(folder.Shown(it->name), ReasonText(ErrorCode::kExists),
                        ErrorCode::kExists);
    } else if (stage.KindOf(it->name) == os::Kind::kNone &&
               folder.KindOf(it->name) == os::Kind::kFile) {
      folder.RenameNoReplace(it->name, stage, it->name);
    }
  }
}

}  // namespace

void SetCommitStepHook(std::function<void(int step)> hook) { StepHook() = std::move(hook); }

// ---- SplitStage

SplitStage::SplitStage(const os::Folder* folder, std::string name, os::Folder files, bool repair)
    : folder_(folder), name_(std::move(name)), files_(std::move(files)), repair_(repair) {}
SplitStage::SplitStage(SplitStage&& other) noexcept
    : folder_(std::exchange(other.folder_, nullptr)),
      name_(std::move(other.name_)),
      files_(std::move(other.files_)),
      repair_(other.repair_) {}
SplitStage& SplitStage::operator=(SplitStage&& other) noexcept {
  if (this != &other) {
    Discard();
    folder_ = std::exchange(other.folder_, nullptr);
    name_ = std::move(other.name_);
    files_ = std::move(other.files_);
    repair_ = other.repair_;
  }
  return *this;
}
SplitStage::~SplitStage() { Discard(); }

SplitStage SplitStage::Create(const os::Folder& folder, bool repair) {
  const std::string name = folder.CreateUniqueFolder(kSplitStagePrefix);
  os::Folder files = folder.OpenFolder(name);
  files.ShowAs(folder.Path());
  SplitStage stage(&folder, name, std::move(files), repair);
  WriteSmallFile(stage.files_, kJournalName,
                 JournalText(repair ? kRepairKind : kSplitKind, nullptr));
  stage.files_.CreateFolder(kEarlierName);
  stage.files_.Sync();
  return stage;
}

void SplitStage::Discard() {
  if (folder_ == nullptr) return;
  try {
    RemoveWorkingFolder(*folder_, name_);
  } catch (const FileError&) {
    // What cannot go now is removed by the next run; its journal says what it is.
  }
  folder_ = nullptr;
}

void SplitStage::Commit(const std::vector<std::string>& names,
                        const std::vector<std::string>& earlier_files) {
  const os::Folder& folder = *folder_;
  const os::Folder earlier = files_.OpenFolder(kEarlierName);
  std::vector<Step> steps;
  const auto aside = [&](const std::string& name) {
    if (folder.KindOf(name) != os::Kind::kNone) steps.push_back({true, name});
  };
  // The earlier info file first, so no join takes the folder for a set meanwhile; then what
  // only the earlier set had.
  const std::string info(kInfoFileName);
  const bool with_info = std::find(names.begin(), names.end(), info) != names.end();
  if (with_info) aside(info);
  for (const std::string& name : earlier_files)
    if (std::find(names.begin(), names.end(), name) == names.end()) aside(name);
  for (const std::string& name : names) {
    if (name != info) aside(name);
    if (name != info) steps.push_back({false, name});
  }
  if (with_info) steps.push_back({false, info});

  // Before the first rename: the staged files, the journal and the stage itself are durable.
  files_.Sync();
  WriteJournal(files_, JournalText(repair_ ? kRepairKind : kSplitKind, &steps));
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
      RollBack(folder, files_, earlier,
               std::vector<Step>(steps.begin(), steps.begin() + static_cast<long>(done)));
      folder.Sync();
    } catch (const FileError&) {
      // The journal stays: the next run under the lock puts the earlier set back.
      folder_ = nullptr;
    }
    throw;
  }
  // The new set is durable in place; the earlier files kept aside go with the stage.
}

// ---- JoinStage

JoinStage::JoinStage(const os::Folder* folder, std::string name, os::Folder files)
    : folder_(folder), name_(std::move(name)), files_(std::move(files)) {}
JoinStage::JoinStage(JoinStage&& other) noexcept
    : folder_(std::exchange(other.folder_, nullptr)),
      name_(std::move(other.name_)),
      files_(std::move(other.files_)) {}
JoinStage& JoinStage::operator=(JoinStage&& other) noexcept {
  if (this != &other) {
    Discard();
    folder_ = std::exchange(other.folder_, nullptr);
    name_ = std::move(other.name_);
    files_ = std::move(other.files_);
  }
  return *this;
}
JoinStage::~JoinStage() { Discard(); }

JoinStage JoinStage::Create(const os::Folder& folder) {
  const std::string name = folder.CreateUniqueFolder(kJoinStagePrefix);
  os::Folder files = folder.OpenFolder(name);
  files.ShowAs(folder.Path());
  JoinStage stage(&folder, name, std::move(files));
  WriteSmallFile(stage.files_, kJournalName, JournalText(kJoinKind, nullptr));
  return stage;
}

std::shared_ptr<os::File> JoinStage::OpenPart(const std::string& shown) {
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

void JoinStage::Commit(const std::string& name, bool replace) {
  if (replace)
    files_.Rename(kJoinPartName, *folder_, name);
  else if (!files_.RenameNoReplace(kJoinPartName, *folder_, name))
    throw FileError(folder_->Shown(name), ReasonText(ErrorCode::kExists), ErrorCode::kExists);
  folder_->Sync();
}

void JoinStage::Discard() {
  if (folder_ == nullptr) return;
  try {
    RemoveWorkingFolder(*folder_, name_);
  } catch (const FileError&) {
  }
  folder_ = nullptr;
}

// ---- Recovery

Recovery RecoverFolder(const os::Folder& folder) {
  Recovery result;
  for (const os::Folder::Entry& e : folder.List()) {
    if (e.kind != os::Kind::kFolder) continue;
    const bool split = e.name.starts_with(kSplitStagePrefix);
    if (!split && !e.name.starts_with(kJoinStagePrefix)) continue;
    os::Folder stage = folder.OpenFolder(e.name);
    const std::optional<Journal> journal = ReadJournal(stage);
    if (!journal || (journal->kind != kJoinKind) != split) continue;
    if (journal->commit && journal->kind == kRepairKind) {
      // What a repair moves in was checked before its commit: it is always completed, the
      // files it was to move aside too.
      os::Folder earlier = stage.OpenFolder(kEarlierName);
      for (const Step& s : journal->steps) {
        if (s.aside && folder.KindOf(s.name) == os::Kind::kFile &&
            earlier.KindOf(s.name) == os::Kind::kNone)
          folder.Rename(s.name, earlier, s.name);
        if (!s.aside && stage.KindOf(s.name) == os::Kind::kFile) stage.Rename(s.name, folder, s.name);
      }
      folder.Sync();
      ++result.completed;
    } else if (journal->commit) {
      os::Folder earlier = stage.OpenFolder(kEarlierName);
      // The info file moved in is the commit's point: before it, back; after it, forward.
      const bool reached = stage.KindOf(kInfoFileName) == os::Kind::kNone &&
                           folder.KindOf(kInfoFileName) == os::Kind::kFile;
      if (reached) {
        ++result.completed;
      } else {
        RollBack(folder, stage, earlier, journal->steps);
        folder.Sync();
        ++result.rolled_back;
      }
    } else {
      ++result.removed;
    }
    RemoveWorkingFolder(folder, e.name);
  }
  return result;
}

bool CommitWaiting(const os::Folder& folder) {
  for (const os::Folder::Entry& e : folder.List()) {
    if (e.kind != os::Kind::kFolder || !e.name.starts_with(kSplitStagePrefix)) continue;
    try {
      os::Folder stage = folder.OpenFolder(e.name);
      const std::optional<Journal> journal = ReadJournal(stage);
      if (journal && journal->kind == kSplitKind && journal->commit &&
          stage.KindOf(kInfoFileName) != os::Kind::kNone)
        return true;
    } catch (const FileError&) {
    }
  }
  return false;
}

}  // namespace velmo
