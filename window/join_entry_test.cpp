#include "join_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "message_box_recorder.h"
#include "presenter.h"
#include "test_dir.h"
#include "window_fakes.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::Pattern;
using testing::ReadFile;
using testing::TestDir;
using testing::WriteFile;

const MessageBoxRequest kNoPieces{"В этой директории нет поделённых файлов!", "Error", kIconError,
                                  kButtonsOk};

MessageBoxRequest Joined(const std::string& path) {
  return {"Работа завершена! Файл склеен и сохранён под именем " + path + ".", "Work Complete!",
          kIconInformation, kButtonsOk};
}

// A picker that records its calls and gives a set answer.
struct Picker {
  explicit Picker(std::string a) : answer(std::move(a)) {}
  std::string answer;
  std::vector<std::pair<std::string, std::string>> calls;
  BrowseForFolderFn Fn() {
    return [this](const std::string& start, const std::string& prompt) {
      calls.emplace_back(start, prompt);
      return answer;
    };
  }
};

// As the window does after a planned join: run, finish, show. True when it completed.
bool RunJoin(std::optional<Work> job, JoinState& state, MessageBoxes& boxes) {
  if (!job) return false;
  const Outcome outcome = job->body({});
  job.reset();
  FinishJoin(state, outcome);
  ShowOutcome(outcome, boxes);
  return outcome.Done();
}

bool Request(JoinState& state, Picker& picker, MessageBoxes& boxes) {
  testing::FakeSetDialogs dialogs;
  return RunJoin(PlanJoinRequest(state, picker.Fn(), "", boxes, dialogs), state, boxes);
}

bool Drop(JoinState& state, const std::vector<std::string>& dropped, Picker& picker,
          MessageBoxes& boxes) {
  testing::FakeSetDialogs dialogs;
  return RunJoin(PlanJoinDrop(state, dropped, picker.Fn(), "", boxes, dialogs), state, boxes);
}

TEST(JoinEntry, AskTheFolderWithThePromptThenJoinIt) {
  TestDir dir;
  WriteFile(dir.Path("001.div"), "abc");
  WriteFile(dir.Path("002.div"), "de");
  WriteFile(dir.Path("fileinfo.inf"), "movie.avi\r\n");
  Picker picker{dir.Path()};
  MessageBoxRecorder boxes;
  JoinState state;
  testing::FakeSetDialogs dialogs;
  EXPECT_TRUE(RunJoin(PlanJoinRequest(state, picker.Fn(), "/start", boxes, dialogs), state, boxes));
  EXPECT_THAT(picker.calls,
              ElementsAre(std::pair<std::string, std::string>("/start", "Выберите директорию")));
  EXPECT_THAT(boxes.shown, ElementsAre(Joined(dir.Path("movie.avi"))));
  EXPECT_EQ(state.JoinDir, dir.Path() + kSep);
  EXPECT_EQ(ReadFile(dir.Path("movie.avi")), "abcde");
}

TEST(JoinEntry, ACancelledPickerShowsNothing) {
  Picker picker{""};
  MessageBoxRecorder boxes;
  JoinState state{"/old", false};
  testing::FakeSetDialogs dialogs;
  EXPECT_FALSE(RunJoin(PlanJoinRequest(state, picker.Fn(), "/old", boxes, dialogs), state, boxes));
  EXPECT_THAT(boxes.shown, IsEmpty());
  EXPECT_EQ(state.JoinDir, "");
}

TEST(JoinEntry, ADroppedSetRefusedForOnePieceKeepsRefusingWithoutThePicker) {
  TestDir dir;
  WriteFile(dir.Path("001.div"), "ab");
  WriteFile(dir.Path("fileinfo.inf"), "out.bin\r\n");
  Picker picker{"/never"};
  MessageBoxRecorder boxes;
  JoinState state;

  EXPECT_FALSE(Drop(state, {dir.Path()}, picker, boxes));
  EXPECT_TRUE(state.JoinByDrop);
  EXPECT_FALSE(Request(state, picker, boxes));
  EXPECT_FALSE(Request(state, picker, boxes));
  EXPECT_THAT(boxes.shown, ElementsAre(kNoPieces, kNoPieces, kNoPieces));
  EXPECT_THAT(picker.calls, IsEmpty());
  EXPECT_EQ(state.JoinDir, dir.Path() + kSep);

  // Once the set is whole the same click joins it, and only then does the picker come back.
  WriteFile(dir.Path("002.div"), "cd");
  boxes.shown.clear();
  EXPECT_TRUE(Request(state, picker, boxes));
  EXPECT_THAT(boxes.shown, ElementsAre(Joined(dir.Path("out.bin"))));
  EXPECT_EQ(ReadFile(dir.Path("out.bin")), "abcd");
  EXPECT_FALSE(state.JoinByDrop);
  picker.answer = "";
  EXPECT_FALSE(Request(state, picker, boxes));
  EXPECT_EQ(picker.calls.size(), 1u);
}

TEST(JoinEntry, ARefusedDropClearsTheDroppedState) {
  TestDir dir;
  WriteFile(dir.Path("001.div"), "ab");
  WriteFile(dir.Path("002.div"), "cd");
  WriteFile(dir.Path("a.txt"), "x");
  const struct {
    const char* what;
    std::vector<std::string> dropped;
    bool refused;  // false: ends silently
  } cases[] = {
      {"folder without info file", {dir.Path()}, true},
      {"a file", {dir.Path("a.txt"), dir.Path()}, true},
      {"a missing path", {dir.Path("absent")}, true},
      {"nothing dropped", {}, false},
      {"an empty path", {""}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Picker picker{"/never"};
    MessageBoxRecorder boxes;
    JoinState state{"/earlier/", true};
    EXPECT_FALSE(Drop(state, c.dropped, picker, boxes));
    if (c.refused) {
      EXPECT_THAT(boxes.shown, ElementsAre(kNoPieces));
      EXPECT_FALSE(state.JoinByDrop);
    } else {
      EXPECT_THAT(boxes.shown, IsEmpty());
    }
    EXPECT_EQ(state.JoinDir, "");
    EXPECT_THAT(picker.calls, IsEmpty());
  }
}

// A damaged piece fails the join; asked, the user may have it joined anyway (Yes/No, default
// No, a warning that the file will be damaged), and what was confirmed is not asked again.
TEST(JoinEntry, ADamagedSetIsJoinedAnywayOnlyWhenTheUserSaysSo) {
  TestDir dir;
  const std::string source = dir.Path("a.bin");
  const std::string folder = dir.Path("a_vlm");
  WriteFile(source, Pattern(3000));
  ASSERT_TRUE(testing::SplitBeforehand(source, 1000, folder));
  std::string damaged = Pattern(3000);
  damaged[1500] ^= 1;
  WriteFile(folder + kSep + "002.div", damaged.substr(1000, 1000));
  const std::string target = folder + kSep + "a.bin";
  WriteFile(target, "earlier");  // asked to replace once, before the run

  const MessageBoxRequest anyway =
      MessageFor(Question{Question::Kind::kJoinDamaged, folder + kSep + "002.div"});
  EXPECT_EQ(anyway.buttons, kButtonsYesNo);
  EXPECT_EQ(anyway.icon, kIconWarning);
  EXPECT_TRUE(anyway.default_no);
  EXPECT_NE(anyway.text.find("Склеенный файл будет повреждён"), std::string::npos);

  for (const int answer : {kAnswerNo, kAnswerYes}) {
    SCOPED_TRACE(answer);
    Picker picker{folder};
    MessageBoxRecorder boxes;
    boxes.answers = {kAnswerYes, answer};
    JoinState state;
    testing::FakeSetDialogs dialogs;
    JoinAnswers answers;
    std::optional<Work> job = PlanJoinRequest(state, picker.Fn(), "", boxes, dialogs, &answers);
    const std::vector<Question>& asked = answers.asked;
    ASSERT_TRUE(job);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, Question::Kind::kReplaceFile);
    const Outcome failed = job->body({});
    job.reset();
    EXPECT_TRUE(failed.Has(ProblemCode::kDamagedPiece));
    EXPECT_EQ(ReadFile(target), "earlier") << "the failed run left the earlier file";

    std::optional<Work> again = PlanJoinFollowUp(answers, failed, boxes, dialogs);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[1], anyway);
    if (answer == kAnswerNo) {
      EXPECT_FALSE(again);
      EXPECT_EQ(ReadFile(target), "earlier");
      continue;
    }
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->body({}).Done());
    EXPECT_EQ(boxes.shown.size(), 2u) << "the replace question is not asked again";
    EXPECT_EQ(ReadFile(target), damaged);
  }
  // Only a damaged piece's failure offers it.
  MessageBoxRecorder boxes;
  Outcome other;
  other.action = Action::kJoin;
  other.problems.push_back({ProblemCode::kMissingPiece, folder + kSep + "003.div"});
  testing::FakeSetDialogs dialogs;
  JoinAnswers answers{folder};
  EXPECT_FALSE(PlanJoinFollowUp(answers, other, boxes, dialogs));
  EXPECT_THAT(boxes.shown, IsEmpty());
}

}  // namespace
}  // namespace velmo
