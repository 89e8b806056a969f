// What must hold whatever goes wrong: refusals, failures, stops, kills and a second run on the
// same folder leave an earlier set intact and never leave anything that joins to a wrong file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "file_error.h"
#include "flows.h"
#include "join.h"
#include "message_box_recorder.h"
#include "piece_set.h"
#include "split.h"
#include "system.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using velmo::MessageBoxRecorder;
using velmo::testing::FsPath;
using velmo::testing::NameOf;
using velmo::testing::Pattern;
using velmo::testing::ReadFile;
using velmo::testing::Snapshot;
using velmo::testing::Split;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;

// Joins `folder` as a drop would, answering No to every question; the joined file's bytes, or
// nullopt when the join did not complete.
std::optional<std::string> JoinedBytes(const std::string& folder, const std::string& name) {
  MessageBoxRecorder boxes;
  boxes.answer = velmo::kAnswerNo;
  if (!velmo::testing::Join(folder, boxes)) return std::nullopt;
  return ReadFile(folder + velmo::kSep + name);
}

bool HasStaging(const std::string& folder) {
  for (const auto& e : fs::directory_iterator(FsPath(folder)))
    if (NameOf(e.path()).starts_with(".velmo-")) return true;
  return false;
}

// An earlier set of 7 pieces of `earlier.bin` in dir/out; the source itself is gone.
struct EarlierSet {
  explicit EarlierSet(const TestDir& dir) : out(dir.Path("out")), data(Pattern(650)) {
    const std::string source = dir.Path("earlier.bin");
    WriteFile(source, data);
    MessageBoxRecorder boxes;
    EXPECT_TRUE(Split({source, "100", true, "out"}, boxes));
    fs::remove(FsPath(source));
  }
  std::string out;
  std::string data;
};

TEST(SetSafety, RefusedFailedAndStoppedSplitsLeaveAnEarlierSetByteForByte) {
  const struct {
    const char* what;
    std::string size_text;
    std::size_t length;
    const char* shown;  // the start of the one box, or nullptr for none (a stop)
  } cases[] = {
      {"piece size too large", "20000", 10000, "Размер куска должен быть меньше"},
      {"too many pieces", "5", 10000, "Не может быть более 999 кусков!"},
      {"piece size not positive", "0", 10000, "Размер куска должен быть больше нуля!"},
      {"empty source", "3", 0, "Файл пуст: делить нечего!"},
      {"file-size limit midway", "5000", 20000, "Не удалось разбить файл."},
      {"stopped midway", "1000", 20000, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    EarlierSet earlier(dir);
    const auto before = Snapshot(earlier.out);
    const std::string source = dir.Path("data.bin");
    WriteFile(source, Pattern(c.length));

    const auto split = [&] {
      MessageBoxRecorder boxes;
      int calls = 0;
      const bool done = Split({source, c.size_text, true, "out"}, boxes,
                                     [&](std::int64_t, std::int64_t) { return ++calls < 5; });
      if (done) return 1;
      // The folder holds another file's set: a run that gets that far asks first (Yes here).
      std::erase_if(boxes.shown, [](const velmo::MessageBoxRequest& box) {
        return box.text.starts_with("В каталоге ") && box.buttons == velmo::kButtonsYesNo;
      });
      if (c.shown == nullptr) return boxes.shown.empty() ? 0 : 2;
      return boxes.shown.size() == 1 && boxes.shown[0].text.starts_with(c.shown) ? 0 : 3;
    };
    // Pieces of 5000 bytes against files limited to 4096: the first piece's write fails for
    // real, under the system's default for SIGXFSZ.
    const bool limited = std::string(c.what) == "file-size limit midway";
    if (limited && !velmo::testing::HasFork()) {
      std::cout << "Not run here: \"" << c.what << "\" " << velmo::testing::kNoFork << "\n";
      continue;
    }
    const int result = limited ? velmo::testing::RunWithFileSizeLimit(4096, split) : split();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Snapshot(earlier.out), before);
    EXPECT_EQ(JoinedBytes(earlier.out, "earlier.bin"), earlier.data);
  }
}

TEST(SetSafety, AStopTakesBackTheFoldersTheSplitMade) {
  TestDir dir;
  const std::string source = dir.Path("data.bin");
  WriteFile(source, Pattern(5000));
  std::vector<std::int64_t> seen;
  MessageBoxRecorder boxes;
  EXPECT_FALSE(Split({source, "1000", true, std::string("a") + velmo::kSep + "b"}, boxes,
                     [&](std::int64_t done, std::int64_t total) {
                       EXPECT_EQ(total, 5000);
                       seen.push_back(done);
                       return done < 3000;
                     }));
  EXPECT_TRUE(boxes.shown.empty());
  // Progress counts the writes and their reaching the disk; the stop comes at the first report
  // past 3000, however far the disk had got by then.
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_GE(seen.back(), 3000);
  EXPECT_FALSE(fs::exists(FsPath(dir.Path("a"))));
}

TEST(SetSafety, ProgressRunsToTheWholeLength) {
  TestDir dir;
  const std::string source = dir.Path("data.bin");
  const std::size_t chunk = velmo::CopyOptions().chunk;
  WriteFile(source, Pattern(3 * chunk + 5));
  std::vector<std::int64_t> seen;
  MessageBoxRecorder boxes;
  ASSERT_TRUE(Split({source, std::to_string(2 * chunk), true, "out"}, boxes,
                           [&](std::int64_t done, std::int64_t) {
                             seen.push_back(done);
                             return true;
                           }));
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), static_cast<std::int64_t>(3 * chunk + 5));
}

TEST(SetSafety, AFifoSourceIsRefusedWithoutWaitingForAWriter) {
  TestDir dir;
  const std::string fifo = dir.Path("pipe");
  if (!velmo::testing::MakeFifo(fifo)) GTEST_SKIP() << velmo::testing::kNoFifo;
  MessageBoxRecorder boxes;
  EXPECT_FALSE(Split({fifo, "3", true, "out"}, boxes));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Не удалось разбить файл.\n" + fifo + "\nне обычный файл");
  EXPECT_FALSE(fs::exists(FsPath(dir.Path("out"))));
}

TEST(SetSafety, ASecondRunOnTheSameFolderIsRefusedAtOnce) {
  TestDir dir;
  EarlierSet earlier(dir);
  const auto before = Snapshot(earlier.out);
  const std::string source = dir.Path("data.bin");
  WriteFile(source, Pattern(2000));
  const auto busy = [](const velmo::Problem& p) { return p.code == velmo::ProblemCode::kFolderBusy; };

  velmo::Planned<velmo::SplitJob> first = velmo::PlanSplit({source, 1000, earlier.out});
  ASSERT_TRUE(first);
  EXPECT_TRUE(busy(velmo::PlanSplit({source, 500, earlier.out}).problem()));
  EXPECT_TRUE(busy(velmo::PlanJoin({earlier.out}).problem()));
  const velmo::Outcome verify = velmo::testing::Verify(earlier.out);
  ASSERT_NE(verify.MainProblem(), nullptr);
  EXPECT_TRUE(busy(*verify.MainProblem()));
  EXPECT_EQ(velmo::MessageFor(verify),
            (velmo::MessageBoxRequest{
                "С этим каталогом уже работает Velmo: дождитесь, пока закончится деление или "
                "склеивание.",
                "Error", velmo::kIconError, 0}));
  EXPECT_EQ(Snapshot(earlier.out), before);

  // A run planned before the folder existed takes the lock when it starts.
  velmo::Planned<velmo::SplitJob> later = velmo::PlanSplit({source, 500, dir.Path("new")});
  ASSERT_TRUE(later);
  fs::create_directory(FsPath(dir.Path("new")));
  {
    const velmo::os::Folder held = velmo::os::Folder::Open(dir.Path("new"));
    const velmo::os::FolderLock lock = held.TryLock(true);
    ASSERT_TRUE(lock.Held());
    const velmo::Outcome outcome = later->Run();
    ASSERT_NE(outcome.MainProblem(), nullptr);
    EXPECT_TRUE(busy(*outcome.MainProblem()));
    EXPECT_TRUE(fs::is_empty(FsPath(dir.Path("new"))));
  }

  first->ConfirmAll();  // the folder holds earlier.bin's set
  EXPECT_TRUE(first->Run().Done());
  first = velmo::Problem{};
  EXPECT_EQ(JoinedBytes(earlier.out, "data.bin"), Pattern(2000));
}

TEST(SetSafety, AKilledSplitLeavesTheEarlierSetToJoinAndItsLeftoversGoNextTime) {
  if (!velmo::testing::HasFork()) GTEST_SKIP() << velmo::testing::kNoFork;
  TestDir dir;
  EarlierSet earlier(dir);
  const std::string source = dir.Path("data.bin");
  WriteFile(source, Pattern(20000));
  const int result = velmo::testing::RunInChild([&] {
    MessageBoxRecorder boxes;
    Split({source, "1000", true, "out"}, boxes, [](std::int64_t done, std::int64_t) {
      if (done >= 10000) velmo::testing::KillThisProcess();
      return true;
    });
    return 0;
  });
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(HasStaging(earlier.out));
  EXPECT_EQ(JoinedBytes(earlier.out, "earlier.bin"), earlier.data);
  EXPECT_FALSE(HasStaging(earlier.out));
}

TEST(SetSafety, AFullDiskFailsTheSplitAndTheJoinAndLosesNothing) {
  TestDir dir;
  fs::create_directory(FsPath(dir.Path("small")));
  // A small file system of its own, where the disk really fills up.
  const velmo::testing::SmallDisk disk(dir.Path("small"), 256 * 1024);
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a small file system here (needs root on Linux)";
  // An earlier set of 100 KiB on the small disk, and a source of 200 KiB beside it.
  const std::string earlier_data = Pattern(100 * 1024);
  WriteFile(dir.Path("small/earlier.bin"), earlier_data);
  MessageBoxRecorder boxes;
  ASSERT_TRUE(Split({dir.Path("small/earlier.bin"), "30000", true, "out"}, boxes));
  const std::string out = dir.Path("small/out");
  const auto before = Snapshot(out);
  const std::string source = dir.Path("big.bin");
  WriteFile(source, Pattern(200 * 1024));

  boxes.shown.clear();
  EXPECT_FALSE(Split({source, "30000", false, "", out}, boxes));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_THAT(boxes.shown[0].text, StartsWith("Не удалось разбить файл.\n" + out + velmo::kSep));
  EXPECT_THAT(boxes.shown[0].text, HasSubstr("\nна диске нет места"));
  EXPECT_EQ(Snapshot(out), before);

  // The join of the earlier set needs 100 KiB beside the earlier file, which goes only once the
  // new one is whole; not that much is left. Refused at once, before any question.
  fs::rename(FsPath(dir.Path("small/earlier.bin")), FsPath(out + velmo::kSep + "earlier.bin"));
  const auto with_file = Snapshot(out);
  boxes.shown.clear();
  EXPECT_FALSE(velmo::testing::Join(out, boxes));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_THAT(boxes.shown[0].text, StartsWith("Не удалось склеить файл.\n" + out + velmo::kSep +
                                              "\nна диске нет места: нужно "));
  EXPECT_EQ(Snapshot(out), with_file);
}

}  // namespace
