/*
 * Runs the window's join requests against real files in folders made for each case, with fakes
 * standing in for the picker, the message boxes and the set dialogs. A request goes through four
 * steps in order: it is planned, its work runs, the state is finished, and the outcome is shown.
 * RunJoin does these together, while the cases about damaged pieces and about checking or
 * repairing take them apart to look in between. JoinState passes by reference through all of them,
 * so successive requests in one test see what the earlier ones left. Expectations compare whole
 * message boxes and the bytes on disk, so a changed wording fails here too.
 */
#include "join_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>

#include "digests.h"
#include "message_box_recorder.h"
#include "platform.h"
#include "presenter.h"
#include "size_text.h"
#include "test_dir.h"
#include "window_fakes.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::FsPath;
using ::testing::IsEmpty;
using testing::Pattern;
using testing::ReadFile;
using testing::TestDir;
using testing::WriteFile;

// One refusal serves several causes below: a set of a single piece, pieces without an info file, a
// file of no set, and a path that does not exist.
const MessageBoxRequest kNoPieces{"В этой директории нет поделённых файлов!", "Error", kIconError,
                                  kButtonsOk};

// `path` has to be the full path as the request spells it, folder, separator and name, because the
// boxes are compared for equality.
MessageBoxRequest Joined(const std::string& path) {
  return {"Работа завершена! Файл склеен и сохранён под именем " + path + ".", "Work Complete!",
          kIconInformation, kButtonsOk};
}

// A picker that records its calls and gives a set answer.
struct Picker {
  explicit Picker(std::string a) : answer(std::move(a)) {}
  std::string answer;
  // Start folder and prompt of each call, in order; an empty list shows that the request took its
  // folder from the state or the drop.
  std::vector<std::pair<std::string, std::string>> calls;
  // The function captures `this`, so the Picker must outlive it and stay where it is. `answer` is
  // read at the call, so a test may change it between requests.
  BrowseForFolderFn Fn() {
    return [this](const std::string& start, const std::string& prompt) {
      calls.emplace_back(start, prompt);
      return answer;
    };
  }
};

// As the window does after a planned join: run, finish, show. True when it completed.
bool RunJoin(std::optional<Work> job, JoinState& state, MessageBoxes& boxes) {
  // A request that ended while being planned leaves the state as planning left it, and `boxes`
  // then holds just what planning showed.
  if (!job) return false;
  const Outcome outcome = job->body({});
  // Destroys the work, with whatever its body holds, before the state is finished and the outcome
  // shown. The tests that take the steps one by one reset it too before they look at the folder or
  // plan again.
  job.reset();
  FinishJoin(state, outcome);
  ShowOutcome(outcome, boxes);
  return outcome.Done();
}

// A click of "Склеить" with no start folder. The set dialogs get no prepared answers and are
// dropped afterwards, so this suits folders with one set that records a usable name.
bool Request(JoinState& state, Picker& picker, MessageBoxes& boxes) {
  testing::FakeSetDialogs dialogs;
  return RunJoin(PlanJoinRequest(state, picker.Fn(), "", boxes, dialogs), state, boxes);
}

// The same for a drop; `picker` is passed along so that a test can check it was left alone.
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
  // The start folder reaches the picker unchanged, together with the prompt.
  EXPECT_THAT(picker.calls,
              ElementsAre(std::pair<std::string, std::string>("/start", "Выберите директорию")));
  EXPECT_THAT(boxes.shown, ElementsAre(Joined(dir.Path("movie.avi"))));
  // The picker's answer had no trailing separator; the state gets one once the folder proves to
  // hold pieces.
  EXPECT_EQ(state.JoinDir, dir.Path() + kSep);
  EXPECT_EQ(ReadFile(dir.Path("movie.avi")), "abcde");
}

TEST(JoinEntry, ACancelledPickerShowsNothing) {
  Picker picker{""};
  MessageBoxRecorder boxes;
  // Starts with a folder left from before, so that the cancel can be seen to empty JoinDir and not
  // merely to leave it unset.
  JoinState state{"/old", false};
  testing::FakeSetDialogs dialogs;
  EXPECT_FALSE(RunJoin(PlanJoinRequest(state, picker.Fn(), "/old", boxes, dialogs), state, boxes));
  EXPECT_THAT(boxes.shown, IsEmpty());
  EXPECT_EQ(state.JoinDir, "");
}

TEST(JoinEntry, ADroppedSetRefusedForOnePieceKeepsRefusingWithoutThePicker) {
  TestDir dir;
  // One piece alone does not make a set that can be joined, even with an info file that names the
  // result.
  WriteFile(dir.Path("001.div"), "ab");
  WriteFile(dir.Path("fileinfo.inf"), "out.bin\r\n");
  // A folder no request here should ask for: were the picker opened, `calls` would show it.
  Picker picker{"/never"};
  MessageBoxRecorder boxes;
  JoinState state;

  EXPECT_FALSE(Drop(state, {dir.Path()}, picker, boxes));
  // The drop was taken, since the folder does hold a piece, and it was the join that refused. The
  // dropped state therefore stays, and the next two clicks work on the same folder.
  EXPECT_TRUE(state.JoinByDrop);
  EXPECT_FALSE(Request(state, picker, boxes));
  EXPECT_FALSE(Request(state, picker, boxes));
  EXPECT_THAT(boxes.shown, ElementsAre(kNoPieces, kNoPieces, kNoPieces));
  EXPECT_THAT(picker.calls, IsEmpty());
  EXPECT_EQ(state.JoinDir, dir.Path() + kSep);

  // Once the set is whole the same click joins it, and only then does the picker come back.
  WriteFile(dir.Path("002.div"), "cd");
  // Forgets the three refusals, so that the next expectation sees just the completed join's box.
  boxes.shown.clear();
  EXPECT_TRUE(Request(state, picker, boxes));
  EXPECT_THAT(boxes.shown, ElementsAre(Joined(dir.Path("out.bin"))));
  EXPECT_EQ(ReadFile(dir.Path("out.bin")), "abcd");
  // The completed join ended the dropped state, so the next click has to ask for a folder again.
  EXPECT_FALSE(state.JoinByDrop);
  // An empty answer is a cancel: the request ends right after the one call counted below.
  picker.answer = "";
  EXPECT_FALSE(Request(state, picker, boxes));
  EXPECT_EQ(picker.calls.size(), 1u);
}

TEST(JoinEntry, ARefusedDropClearsTheDroppedState) {
  TestDir dir;
  // Two pieces but no fileinfo.inf, so the folder is refused for the lack of the info file and not
  // for the number of pieces.
  WriteFile(dir.Path("001.div"), "ab");
  WriteFile(dir.Path("002.div"), "cd");
  WriteFile(dir.Path("a.txt"), "x");
  // In the case "a file" the folder is dropped as well, but second: the first item alone decides
  // what is joined.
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
    // As if an earlier drop were still pending; each case has to replace or clear it, or
    // "/earlier/" would remain in JoinDir.
    JoinState state{"/earlier/", true};
    EXPECT_FALSE(Drop(state, c.dropped, picker, boxes));
    if (c.refused) {
      EXPECT_THAT(boxes.shown, ElementsAre(kNoPieces));
      EXPECT_FALSE(state.JoinByDrop);
    } else {
      EXPECT_THAT(boxes.shown, IsEmpty());
    }
    // Holds for the silent endings as well: an empty drop does not fall back on the earlier
    // folder, nor on the picker.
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
  // Cuts the 3000 bytes into three pieces of 1000, so 002.div holds bytes 1000 to 1999.
  ASSERT_TRUE(testing::SplitBeforehand(source, 1000, folder));
  std::string damaged = Pattern(3000);
  // Flips one bit at offset 1500, which is offset 500 of the second piece. The length stays right,
  // so just the content gives the damage away. `damaged` is kept whole as the bytes a join anyway
  // must produce.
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

  // No goes first: it leaves "earlier" in place, so the second round starts from the same folder
  // and is asked about replacing again. After a Yes the target would already hold the joined
  // bytes.
  for (const int answer : {kAnswerNo, kAnswerYes}) {
    SCOPED_TRACE(answer);
    Picker picker{folder};
    MessageBoxRecorder boxes;
    // The boxes take the answers in order: Yes to replacing the target while planning, then this
    // round's answer to joining the damaged set.
    boxes.answers = {kAnswerYes, answer};
    JoinState state;
    testing::FakeSetDialogs dialogs;
    JoinAnswers answers;
    std::optional<Work> job = PlanJoinRequest(state, picker.Fn(), "", boxes, dialogs, &answers);
    const std::vector<Question>& asked = answers.asked;
    ASSERT_TRUE(job);
    // Planning asked about the existing file alone; the damage comes to light when the work runs.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, Question::Kind::kReplaceFile);
    const Outcome failed = job->body({});
    job.reset();
    EXPECT_TRUE(failed.Has(ProblemCode::kDamagedPiece));
    EXPECT_EQ(ReadFile(target), "earlier") << "the failed run left the earlier file";

    // `answers` carries the path and the confirmed replacement over from the first plan, which is
    // why the second one adds a single question.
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
    // The result is the three pieces as they lie on disk, the flipped byte included.
    EXPECT_EQ(ReadFile(target), damaged);
  }
  // Only a damaged piece's failure offers it.
  MessageBoxRecorder boxes;
  // Built by hand, as just the outcome's action and problem codes matter here: a missing piece
  // gives the user nothing to confirm.
  Outcome other;
  other.action = Action::kJoin;
  other.problems.push_back({ProblemCode::kMissingPiece, folder + kSep + "003.div"});
  testing::FakeSetDialogs dialogs;
  JoinAnswers answers{folder};
  EXPECT_FALSE(PlanJoinFollowUp(answers, other, boxes, dialogs));
  EXPECT_THAT(boxes.shown, IsEmpty());
}

// Sets of three kinds in one folder: Velmo's, numbered pieces, GNU split's (which names no file).
struct ThreeSets {
  // Declared before `folder`, whose initializer uses it: members are initialized in the order of
  // their declaration.
  TestDir dir;
  // Ends in a separator, so a file's path is the folder with the name appended, and it matches how
  // the messages spell it.
  std::string folder = dir.Path("sets") + kSep;
  ThreeSets() {
    // A folder of its own inside the test's one, so that it can be given to the picker without the
    // separator.
    fs::create_directory(FsPath(dir.Path("sets")));
    // The sets hold 3 + 2 = 5 bytes, 4 + 2 = 6 and 2 + 1 = 3, each with different content, so a
    // mix-up shows in the joined bytes.
    WriteFile(folder + "001.div", "abc");
    WriteFile(folder + "002.div", "de");
    WriteFile(folder + "fileinfo.inf", "v.bin\r\n");
    WriteFile(folder + "b.bin.001", "1234");
    WriteFile(folder + "b.bin.002", "56");
    WriteFile(folder + "part-aa", "zz");
    WriteFile(folder + "part-ab", "y");
  }
};

// A folder of several sets asks which one, listing each with its name, size and piece count;
// the chosen set is joined, one without a name under the name asked for (its prefix suggested),
// and a cancel at either question writes nothing and says nothing.
TEST(JoinEntry, AFolderOfSeveralSetsAsksWhichOneAndJoinsIt) {
  // `chosen` holds indexes into the list offered: 0 for v.bin, 1 for b.bin, 2 for the set without
  // a name. nullopt is a cancel, in `names` too.
  const struct {
    const char* what;
    std::deque<std::optional<std::size_t>> chosen;
    std::deque<std::optional<std::string>> names;
    const char* joined;  // nullptr: nothing joined
    const char* bytes;
    int names_asked;
  } cases[] = {
      {"Velmo's", {0}, {}, "v.bin", "abcde", 0},
      {"numbered", {1}, {}, "b.bin", "123456", 0},
      {"GNU split's, named", {2}, {std::string("p.bin")}, "p.bin", "zzy", 1},
      {"cancelled", {std::nullopt}, {}, nullptr, "", 0},
      {"GNU split's, its name cancelled", {2}, {std::nullopt}, nullptr, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ThreeSets sets;
    // Taken before the request, to show later that a cancel wrote nothing and that a join added a
    // single file.
    const auto before = testing::Snapshot(sets.folder);
    Picker picker{sets.dir.Path("sets")};
    MessageBoxRecorder boxes;
    testing::FakeSetDialogs dialogs;
    dialogs.chosen = c.chosen;
    dialogs.names = c.names;
    JoinState state;
    const bool joined =
        RunJoin(PlanJoinRequest(state, picker.Fn(), "", boxes, dialogs), state, boxes);

    // Once, also where a name is asked for and the join is planned again: the set chosen is kept
    // for the second plan.
    ASSERT_EQ(dialogs.choices.size(), 1u);
    const SetChoiceRequest& asked = dialogs.choices[0];
    EXPECT_EQ(asked.text,
              "В каталоге " + sets.folder + " несколько наборов кусков. Какой из них склеить?");
    EXPECT_EQ(asked.accept, "Склеить");
    ASSERT_EQ(asked.sets.size(), 3u);
    // A set is labelled by its first piece's file name followed by an ellipsis.
    EXPECT_EQ(asked.sets[0].label, "001.div…");
    EXPECT_EQ(asked.sets[0].name, "v.bin");
    EXPECT_EQ(asked.sets[0].size, SizeText(5));
    EXPECT_EQ(asked.sets[0].pieces, 2);
    EXPECT_EQ(asked.sets[1].label, "b.bin.001…");
    EXPECT_EQ(asked.sets[1].name, "b.bin");
    EXPECT_EQ(asked.sets[1].size, SizeText(6));
    EXPECT_EQ(asked.sets[2].label, "part-aa…");
    EXPECT_EQ(asked.sets[2].name, "") << "GNU split's pieces record no name";
    EXPECT_EQ(asked.sets[2].pieces, 2);

    ASSERT_EQ(dialogs.names_asked.size(), static_cast<std::size_t>(c.names_asked));
    if (c.names_asked > 0) {
      // The prefix of "part-aa" is "part-"; the suggestion leaves out the dash.
      EXPECT_EQ(dialogs.names_asked[0].suggestion, "part");
      EXPECT_EQ(dialogs.names_asked[0].text,
                "В наборе кусков «part-aa…» не записано имя файла. Под каким именем сохранить "
                "склеенный файл?");
    }
    if (c.joined == nullptr) {
      EXPECT_FALSE(joined);
      EXPECT_THAT(boxes.shown, IsEmpty());
      EXPECT_EQ(testing::Snapshot(sets.folder), before);
      continue;
    }
    EXPECT_TRUE(joined);
    EXPECT_THAT(boxes.shown, ElementsAre(Joined(sets.folder + c.joined)));
    EXPECT_EQ(ReadFile(sets.folder + c.joined), c.bytes);
    // One entry more than before: the pieces of all three sets are still there and nothing but the
    // joined file was added.
    EXPECT_EQ(testing::Snapshot(sets.folder).size(), before.size() + 1);
  }
}

// GNU split's pieces alone name no file: the name is asked for, "x" suggested for its own prefix.
TEST(JoinEntry, GnuSplitsPiecesAreJoinedUnderTheNameGiven) {
  TestDir dir;
  WriteFile(dir.Path("xaa"), "ab");
  WriteFile(dir.Path("xab"), "c");
  Picker picker{dir.Path()};
  MessageBoxRecorder boxes;
  testing::FakeSetDialogs dialogs;
  // The answer is UTF-8 outside ASCII, so the name also has to survive the way to the file system
  // and into the message.
  dialogs.names = {std::string("Фильм.mkv")};
  JoinState state;
  EXPECT_TRUE(RunJoin(PlanJoinRequest(state, picker.Fn(), "", boxes, dialogs), state, boxes));
  // A single set leaves nothing to choose, so the name is the one thing asked.
  EXPECT_THAT(dialogs.choices, IsEmpty());
  ASSERT_EQ(dialogs.names_asked.size(), 1u);
  EXPECT_EQ(dialogs.names_asked[0].suggestion, "x");
  EXPECT_EQ(dialogs.names_asked[0].accept, "Склеить");
  // The request brings its own check for the dialog: it returns the reason a name cannot be used,
  // or an empty string for one that can.
  EXPECT_EQ(dialogs.names_asked[0].refusal(""), os::InvalidNameReason(""));
  EXPECT_EQ(dialogs.names_asked[0].refusal("ok.bin"), "");
  EXPECT_EQ(ReadFile(dir.Path("Фильм.mkv")), "abc");
  EXPECT_THAT(boxes.shown, ElementsAre(Joined(dir.Path("Фильм.mkv"))));
}

// A recorded name the system cannot hold is never changed silently: a name is asked for (one
// it can hold suggested) and the set joined under the answer; a cancel writes nothing. A name
// given that it cannot hold either is asked for again.
TEST(JoinEntry, ANameTheSystemCannotHoldIsAskedFor) {
  // 304 bytes, more than common file systems allow for one name.
  const std::string too_long = std::string(300, 'a') + ".bin";
  // The quoted form keeps 70 characters from the start and 20 from the end, "…" between them; the
  // extension falls into the tail and stays readable.
  const std::string kTooLongQuoted = std::string(70, 'a') + "…" + std::string(16, 'a') + ".bin";
  // What a name may be depends on the system: a colon or a device name such as CON is an ordinary
  // name on Linux, while a slash separates folders there. The long name is shortened to 196 + 4 =
  // 200 bytes with its extension kept.
  const struct {
    std::string recorded;
    std::string suggested;  // empty: the system holds it, and the set joins under it
  } cases[] = {
#ifdef _WIN32
      {"CON.txt", "_CON.txt"},
      {"a:b.txt", "a_b.txt"},
      {"name.", "name_"},
#else
      {"CON.txt", ""},
      {"a:b.txt", ""},
      {"a/b.txt", "a_b.txt"},
#endif
      {too_long, std::string(196, 'a') + ".bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recorded.substr(0, 20));
    // Each pass gets a fresh folder, so the file joined in one cannot show up in the other's
    // snapshot.
    for (const bool cancel : {true, false}) {
      TestDir dir;
      WriteFile(dir.Path("001.div"), "abc");
      WriteFile(dir.Path("002.div"), "de");
      WriteFile(dir.Path("fileinfo.inf"), c.recorded + "\r\n");
      const auto before = testing::Snapshot(dir.Path());
      Picker picker{dir.Path()};
      MessageBoxRecorder boxes;
      testing::FakeSetDialogs dialogs;
      // Without prepared names the fake answers as a cancel does. Otherwise the first answer is
      // one the system cannot hold, and the second is usable.
      if (!cancel) dialogs.names = {std::string(too_long), std::string("given.txt")};
      JoinState state;
      const bool joined =
          RunJoin(PlanJoinRequest(state, picker.Fn(), "", boxes, dialogs), state, boxes);
      if (c.suggested.empty()) {
        EXPECT_TRUE(joined);
        EXPECT_THAT(dialogs.names_asked, IsEmpty());
        EXPECT_EQ(ReadFile(dir.Path(c.recorded)), "abcde");
        // No name was asked for, so there is nothing to cancel and the second pass would repeat
        // this one.
        break;
      }
      ASSERT_FALSE(dialogs.names_asked.empty());
      const NameRequest& asked = dialogs.names_asked[0];
      EXPECT_EQ(asked.suggestion, c.suggested);
      // A very long name is quoted shortened in its middle.
      const std::string quoted = c.recorded == too_long ? kTooLongQuoted : c.recorded;
      // Just the beginning and the end are compared, because the reason between them differs from
      // name to name and between systems.
      EXPECT_THAT(asked.text, ::testing::StartsWith("Имя «" + quoted +
                                                    "», записанное в наборе кусков, не может "
                                                    "быть именем файла: "));
      EXPECT_THAT(asked.text, ::testing::EndsWith(". Под каким именем сохранить склеенный файл?"));
      if (cancel) {
        EXPECT_FALSE(joined);
        EXPECT_EQ(dialogs.names_asked.size(), 1u);
        EXPECT_THAT(boxes.shown, IsEmpty());
        EXPECT_EQ(testing::Snapshot(dir.Path()), before);
        continue;
      }
      // The long name given is refused too, and asked for again, as the user's own.
      ASSERT_EQ(dialogs.names_asked.size(), 2u);
      EXPECT_THAT(
          dialogs.names_asked[1].text,
          ::testing::StartsWith("Имя «" + kTooLongQuoted + "» не может быть именем файла: "));
      EXPECT_TRUE(joined);
      // The set is saved under the second answer, and the refused first one leaves no box behind.
      EXPECT_THAT(boxes.shown, ElementsAre(Joined(dir.Path("given.txt"))));
      EXPECT_EQ(ReadFile(dir.Path("given.txt")), "abcde");
    }
  }
}

// "Проверить" and "Восстановить" take a folder of several sets the same way, and ask no name.
TEST(JoinEntry, ACheckOrARepairAsksWhichSetButNoName) {
  for (const Action action : {Action::kVerify, Action::kRepair}) {
    SCOPED_TRACE(static_cast<int>(action));
    ThreeSets sets;
    const auto before = testing::Snapshot(sets.folder);
    Picker picker{sets.dir.Path("sets")};
    MessageBoxRecorder boxes;
    testing::FakeSetDialogs dialogs;
    // The set that records no name: a join would have to ask for one, so it shows best that these
    // actions do not.
    dialogs.chosen = {2};
    JoinState state;
    std::optional<Work> work = PlanSetRequest(action, state, picker.Fn(), "", boxes, dialogs);
    ASSERT_EQ(dialogs.choices.size(), 1u);
    EXPECT_EQ(dialogs.choices[0].accept, action == Action::kVerify ? "Проверить" : "Восстановить");
    EXPECT_THAT(dialogs.choices[0].text,
                ::testing::EndsWith(action == Action::kVerify ? "Какой из них проверить?"
                                                              : "Какой из них восстановить?"));
    EXPECT_THAT(dialogs.names_asked, IsEmpty());
    if (action == Action::kVerify) {
      ASSERT_TRUE(work);
      const Outcome outcome = work->body({});
      EXPECT_TRUE(outcome.Done());
      // The chosen set has two pieces and the folder six, so a check of the whole folder would
      // give another count.
      EXPECT_EQ(outcome.pieces, 2) << "the chosen set's pieces";
    } else {
      // GNU split's pieces here have no recovery files: refused naming that.
      EXPECT_FALSE(work);
      ASSERT_EQ(boxes.shown.size(), 1u);
      EXPECT_EQ(boxes.shown[0],
                MessageFor(Action::kRepair, Problem{ProblemCode::kNoRecovery, sets.folder}));
    }
    // Releases the work before the folder is compared, as nothing of it may remain there.
    work.reset();
    EXPECT_EQ(testing::Snapshot(sets.folder), before);
  }
}

// Joined anyway after a damaged piece, the set chosen is the one joined, not asked for again.
TEST(JoinEntry, AJoinAnywayKeepsTheSetChosen) {
  ThreeSets sets;
  // The .sfv list gives the core a checksum for each piece, computed here from the sound contents.
  WriteFile(sets.folder + "b.sfv", "b.bin.001 " + DigestOf(DigestKind::kCrc32, "1234") +
                                       "\nb.bin.002 " + DigestOf(DigestKind::kCrc32, "56") + "\n");
  // "57" in place of "56": the length is the same, so the recorded CRC-32 is what reveals the
  // damage.
  WriteFile(sets.folder + "b.bin.002", "57");
  Picker picker{sets.dir.Path("sets")};
  MessageBoxRecorder boxes;
  boxes.answers = {kAnswerYes};
  testing::FakeSetDialogs dialogs;
  dialogs.chosen = {1};
  JoinState state;
  JoinAnswers answers;
  std::optional<Work> job = PlanJoinRequest(state, picker.Fn(), "", boxes, dialogs, &answers);
  ASSERT_TRUE(job);
  const Outcome failed = job->body({});
  job.reset();
  ASSERT_TRUE(failed.Has(ProblemCode::kDamagedPiece));
  EXPECT_TRUE(HasFollowUp(failed));
  std::optional<Work> again = PlanJoinFollowUp(answers, failed, boxes, dialogs);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->body({}).Done());
  // The count is still one after the second plan: it took the chosen set from `answers`.
  EXPECT_EQ(dialogs.choices.size(), 1u);
  // The bytes are "1234" and the damaged "57"; v.bin must not exist, since the folder's first set
  // was not the one chosen.
  EXPECT_EQ(ReadFile(sets.folder + "b.bin"), "123457");
  EXPECT_FALSE(fs::exists(FsPath(sets.folder + "v.bin")));
}

// A dropped file of a set joins that set, whatever else the folder holds; a lone ".div" file
// is no set, and is refused as a folder without one is.
TEST(JoinEntry, ADroppedFileOfASetJoinsItsSet) {
  const struct {
    const char* dropped;
    const char* joined;  // nullptr: refused
    const char* bytes;
  } cases[] = {
      {"b.bin.002", "b.bin", "123456"},
      {"002.div", "v.bin", "abcde"},
      {"fileinfo.inf", "v.bin", "abcde"},
      {"film.div", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dropped);
    ThreeSets sets;
    // The lone film gets an empty folder of its own; among the three sets it would not show how a
    // folder without a set is judged.
    if (c.joined == nullptr) {
      fs::create_directory(FsPath(sets.dir.Path("films")));
      sets.folder = sets.dir.Path("films") + kSep;
      WriteFile(sets.folder + c.dropped, "a DivX film");
    }
    Picker picker{"/never"};
    MessageBoxRecorder boxes;
    testing::FakeSetDialogs dialogs;
    JoinState state;
    const bool joined =
        RunJoin(PlanJoinDrop(state, {sets.folder + c.dropped}, picker.Fn(), "", boxes, dialogs),
                state, boxes);
    // The folder holds three sets, but the dropped file already says which one is meant.
    EXPECT_THAT(dialogs.choices, IsEmpty());
    EXPECT_THAT(picker.calls, IsEmpty());
    if (c.joined == nullptr) {
      EXPECT_FALSE(joined);
      EXPECT_THAT(boxes.shown, ElementsAre(kNoPieces));
      // The refusal also clears the folder, so a later click does not return to the film.
      EXPECT_EQ(state.JoinDir, "");
      continue;
    }
    EXPECT_TRUE(joined);
    EXPECT_THAT(boxes.shown, ElementsAre(Joined(sets.folder + c.joined)));
    EXPECT_EQ(ReadFile(sets.folder + c.joined), c.bytes);
  }
}

}  // namespace
}  // namespace velmo
