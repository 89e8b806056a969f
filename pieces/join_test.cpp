#include "join.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>

#include "message_box_recorder.h"
#include "split.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using velmo::JoinState;
using velmo::MessageBoxRecorder;
using velmo::MessageBoxRequest;
using velmo::testing::Pattern;
using velmo::testing::ReadFile;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;

const MessageBoxRequest kNoPieces{"В этой директории нет поделённых файлов!", "Error",
                                  velmo::kIconError, 0};
const MessageBoxRequest kUnknown{"Возникла неизвестная ошибка.", "Ошибка!", velmo::kIconWarning, 0};

MessageBoxRequest Joined(const std::string& path) {
  return {"Работа завершена! Файл склеен и сохранён под именем " + path + ".", "Work Complete!",
          velmo::kIconInformation, 0};
}

// A picker that records its calls and gives a set answer.
struct FakePicker {
  explicit FakePicker(std::string a) : answer(std::move(a)) {}
  std::string answer;
  std::vector<std::pair<std::string, std::string>> calls;
  velmo::BrowseForFolderFn Fn() {
    return [this](const std::string& start, const std::string& prompt) {
      calls.emplace_back(start, prompt);
      return answer;
    };
  }
};

using Files = std::map<std::string, std::string>;

void Make(const TestDir& dir, const Files& files) {
  for (const auto& [name, content] : files) WriteFile(dir.Path(name), content);
}

Files Contents(const std::string& folder) {
  Files files;
  for (const auto& e : fs::directory_iterator(folder))
    files[e.path().filename().string()] = e.is_directory() ? "<dir>" : ReadFile(e.path().string());
  return files;
}

std::size_t OpenFds() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

TEST(Join, ConcatenatesEveryDivFileInNameOrderUnderTheRecordedName) {
  TestDir dir;
  Make(dir, {{"001.div", "abc"},
             {"002.div", "de"},
             {"notes.div", "XY"},
             {"0015.div", "+"},
             {"fileinfo.inf", "  movie.avi  \r\n"},
             {"movie.avi", std::string(100, 'o')}});
  FakePicker picker{dir.Path()};
  MessageBoxRecorder boxes;
  JoinState state;
  EXPECT_TRUE(velmo::JoinRequest(state, picker.Fn(), "/start", boxes));
  EXPECT_THAT(picker.calls,
              ElementsAre(std::pair<std::string, std::string>("/start", "Выберите директорию")));
  EXPECT_THAT(boxes.shown, ElementsAre(Joined(dir.Path("movie.avi"))));
  EXPECT_EQ(state.JoinDir, dir.Path() + velmo::kSep);
  EXPECT_FALSE(state.JoinByDrop);
  const Files after = Contents(dir.Path());
  EXPECT_EQ(after.at("movie.avi"), "abc+deXY");
  EXPECT_EQ(after.size(), 6u);  // nothing left behind
}

TEST(Join, RefusesOrFailsWithoutTouchingAnyFile) {
  const struct {
    const char* what;
    Files files;
    std::optional<MessageBoxRequest> shown;
  } cases[] = {
      {"no pieces", {{"fileinfo.inf", "a.bin\r\n"}}, kNoPieces},
      {"one piece and the info file", {{"001.div", "x"}, {"fileinfo.inf", "a.bin\r\n"}}, kNoPieces},
      {"one piece, no info file", {{"001.div", "x"}}, kUnknown},
      {"pieces, no info file", {{"001.div", "x"}, {"002.div", "y"}}, kUnknown},
      {"empty info file", {{"001.div", "x"}, {"002.div", "y"}, {"fileinfo.inf", ""}}, kUnknown},
      {"an empty piece", {{"001.div", "x"}, {"002.div", ""}, {"fileinfo.inf", "a\r\n"}}, kUnknown},
      {"name .", {{"001.div", "x"}, {"002.div", "y"}, {"fileinfo.inf", ".\r\n"}}, kUnknown},
      {"name ..", {{"001.div", "x"}, {"002.div", "y"}, {"fileinfo.inf", "..\r\n"}}, kUnknown},
      {"name with /",
       {{"001.div", "x"}, {"002.div", "y"}, {"fileinfo.inf", "../evil\r\n"}},
       kUnknown},
      {"name with \\",
       {{"001.div", "x"}, {"002.div", "y"}, {"fileinfo.inf", "a\\b\r\n"}},
       kUnknown},
      {"name with :", {{"001.div", "x"}, {"002.div", "y"}, {"fileinfo.inf", "c:a\r\n"}}, kUnknown},
      {"name with NUL",
       {{"001.div", "x"}, {"002.div", "y"}, {"fileinfo.inf", std::string("a\0b\r\n", 5)}},
       kUnknown},
      {"absolute name",
       {{"001.div", "x"}, {"002.div", "y"}, {"fileinfo.inf", "/tmp/x\r\n"}},
       kUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    fs::create_directory(dir.Path("set"));
    for (const auto& [name, content] : c.files) WriteFile(dir.Path("set/" + name), content);
    const Files before = Contents(dir.Path("set"));
    const std::size_t fds = OpenFds();

    FakePicker picker{dir.Path("set")};
    MessageBoxRecorder boxes;
    JoinState state;
    EXPECT_FALSE(velmo::JoinRequest(state, picker.Fn(), "", boxes));
    EXPECT_THAT(boxes.shown, ElementsAre(*c.shown));
    EXPECT_EQ(Contents(dir.Path("set")), before);
    EXPECT_THAT(Contents(dir.Path()),
                ElementsAre(std::pair<const std::string, std::string>("set", "<dir>")));
    EXPECT_EQ(OpenFds(), fds);
  }
}

TEST(Join, ACancelledPickerShowsNothing) {
  FakePicker picker{""};
  MessageBoxRecorder boxes;
  JoinState state{"/old", false};
  EXPECT_FALSE(velmo::JoinRequest(state, picker.Fn(), "/old", boxes));
  EXPECT_THAT(boxes.shown, IsEmpty());
  EXPECT_EQ(state.JoinDir, "");
}

TEST(Join, ADroppedSetRefusedForOnePieceKeepsRefusingWithoutThePicker) {
  TestDir dir;
  Make(dir, {{"001.div", "ab"}, {"fileinfo.inf", "out.bin\r\n"}});
  FakePicker picker{"/never"};
  MessageBoxRecorder boxes;
  JoinState state;

  EXPECT_FALSE(velmo::JoinDrop(state, {dir.Path()}, picker.Fn(), "", boxes));
  EXPECT_TRUE(state.JoinByDrop);
  EXPECT_FALSE(velmo::JoinRequest(state, picker.Fn(), "", boxes));
  EXPECT_FALSE(velmo::JoinRequest(state, picker.Fn(), "", boxes));
  EXPECT_THAT(boxes.shown, ElementsAre(kNoPieces, kNoPieces, kNoPieces));
  EXPECT_THAT(picker.calls, IsEmpty());
  EXPECT_EQ(state.JoinDir, dir.Path() + velmo::kSep);

  // Once the set is whole the same click joins it, and only then does the picker come back.
  WriteFile(dir.Path("002.div"), "cd");
  boxes.shown.clear();
  EXPECT_TRUE(velmo::JoinRequest(state, picker.Fn(), "", boxes));
  EXPECT_THAT(boxes.shown, ElementsAre(Joined(dir.Path("out.bin"))));
  EXPECT_EQ(ReadFile(dir.Path("out.bin")), "abcd");
  EXPECT_FALSE(state.JoinByDrop);
  picker.answer = "";
  EXPECT_FALSE(velmo::JoinRequest(state, picker.Fn(), "", boxes));
  EXPECT_EQ(picker.calls.size(), 1u);
}

TEST(Join, ARefusedDropClearsTheDroppedState) {
  TestDir dir;
  Make(dir, {{"001.div", "ab"}, {"002.div", "cd"}, {"a.txt", "x"}});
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
    FakePicker picker{"/never"};
    MessageBoxRecorder boxes;
    JoinState state{"/earlier/", true};
    EXPECT_FALSE(velmo::JoinDrop(state, c.dropped, picker.Fn(), "", boxes));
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

TEST(Join, ADiskFullHalfwayLeavesTheEarlierFileOfThatNameIntact) {
  TestDir dir;
  const std::string original = Pattern(6000);
  Make(dir, {{"001.div", original.substr(0, 3000)},
             {"002.div", original.substr(3000)},
             {"fileinfo.inf", "data.bin\r\n"},
             {"data.bin", original}});
  const Files before = Contents(dir.Path());
  // Files may not grow past 4096 bytes: the joined file fails on its second piece.
  const int result = velmo::testing::RunWithFileSizeLimit(4096, [&] {
    MessageBoxRecorder boxes;
    JoinState state;
    FakePicker picker{dir.Path()};
    if (velmo::JoinRequest(state, picker.Fn(), "", boxes)) return 1;
    return boxes.shown == std::vector<MessageBoxRequest>{kUnknown} ? 0 : 2;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Contents(dir.Path()), before);
}

TEST(Join, ASplitThenJoinGivesTheSourceBack) {
  const std::size_t s = 7;
  for (std::size_t length : {s + 1, 2 * s - 1, 2 * s, 2 * s + 1, 3 * s, 998 * s + 6, 999 * s}) {
    SCOPED_TRACE(length);
    TestDir dir;
    const std::string data = Pattern(length);
    WriteFile(dir.Path("файл.bin"), data);
    MessageBoxRecorder boxes;
    ASSERT_TRUE(velmo::Split({dir.Path("файл.bin"), std::to_string(s), true, "pieces"}, boxes));
    fs::remove(dir.Path("файл.bin"));
    JoinState state;
    FakePicker picker{"/never"};
    ASSERT_TRUE(velmo::JoinDrop(state, {dir.Path("pieces")}, picker.Fn(), "", boxes));
    EXPECT_EQ(ReadFile(dir.Path("pieces/файл.bin")), data);
  }
}

}  // namespace
