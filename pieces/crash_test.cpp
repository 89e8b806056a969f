// A split killed after any rename of its commit, then any kind of next run: the folder gives
// the earlier file or the new one, whole, and a set that verifies with no strays.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "join.h"
#include "piece_set.h"
#include "presenter.h"
#include "repair.h"
#include "split.h"
#include "flows.h"
#include "system.h"
#include "working_folder.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using velmo::testing::FsPath;
using velmo::testing::NameOf;
using velmo::testing::Pattern;
using velmo::testing::ReadFile;
using velmo::testing::Snapshot;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;

const std::string kEarlierData = Pattern(650);              // 7 pieces of 100
const std::string kNewData = Pattern(450).substr(1) + "!";  // 5 pieces of 100

// dir/out holds the set of earlier.bin, with `recovery` recovery pieces; dir/new.bin waits to be
// split over it.
void MakeEarlierSet(const TestDir& dir, int recovery = 0) {
  WriteFile(dir.Path("earlier.bin"), kEarlierData);
  velmo::Planned<velmo::SplitJob> job =
      velmo::PlanSplit({dir.Path("earlier.bin"), 100, dir.Path("out"), recovery});
  ASSERT_TRUE(job);
  ASSERT_TRUE(job->Run().Done());
  fs::remove(FsPath(dir.Path("earlier.bin")));
  WriteFile(dir.Path("new.bin"), kNewData);
}

// The split of new.bin over the earlier set, every question answered Yes.
velmo::Outcome SplitNew(const TestDir& dir, int recovery = 0,
                        const velmo::ProgressFn& progress = {}) {
  velmo::Planned<velmo::SplitJob> job =
      velmo::PlanSplit({dir.Path("new.bin"), 100, dir.Path("out"), recovery});
  if (!job) return {velmo::Action::kSplit, velmo::OutcomeKind::kFailed, {job.problem()}};
  job->ConfirmAll();
  return job->Run(progress);
}

// The file the folder's set joins to, by name and bytes, joined elsewhere so that the folder
// itself is left as the run before left it; nullopt when no join takes it.
std::optional<std::pair<std::string, std::string>> JoinedFile(const std::string& folder,
                                                              const std::string& elsewhere) {
  fs::create_directories(FsPath(elsewhere));
  velmo::Planned<velmo::JoinJob> job = velmo::PlanJoin({folder, elsewhere});
  if (!job) return std::nullopt;
  job->ConfirmAll();
  const velmo::Outcome outcome = job->Run();
  if (!outcome.Done()) return std::nullopt;
  // A piece rebuilt from recovery would hide one the crash lost.
  for (const velmo::Note& note : outcome.notes)
    if (note.kind == velmo::Note::Kind::kRepaired) return std::nullopt;
  const std::string bytes = ReadFile(outcome.path);
  fs::remove(FsPath(outcome.path));
  return std::pair{NameOf(FsPath(outcome.path)), bytes};
}

// The folder holds one whole set and nothing of ours: it verifies, and its "*.div" files are
// exactly its pieces; its recovery files, if any, are its own.
void ExpectOneCleanSet(const std::string& folder, int pieces, bool recovery = false) {
  const velmo::Outcome verified = velmo::testing::Verify(folder);
  EXPECT_TRUE(verified.Done()) << velmo::MessageFor(verified).text;
  EXPECT_EQ(verified.pieces, pieces);
  std::vector<std::string> divs, ours;
  for (const auto& e : fs::directory_iterator(FsPath(folder))) {
    const std::string name = NameOf(e.path());
    if (name.ends_with(".div")) divs.push_back(name);
    if (name.starts_with(".velmo-")) ours.push_back(name);
  }
  EXPECT_EQ(static_cast<int>(divs.size()), pieces);
  EXPECT_THAT(ours, ::testing::IsEmpty());
  if (!recovery) return;
  const std::optional<std::vector<std::string>> broken = velmo::testing::RecoveryBroken(folder);
  ASSERT_TRUE(broken.has_value());
  EXPECT_THAT(*broken, ::testing::IsEmpty());
}

// The renames a commit of new.bin over the earlier set takes.
int CommitSteps(int recovery) {
  TestDir dir;
  MakeEarlierSet(dir, recovery);
  int steps = 0;
  velmo::SetCommitStepHook([&](int step) { steps = step; });
  EXPECT_TRUE(SplitNew(dir, recovery).Done());
  velmo::SetCommitStepHook({});
  return steps;
}

// Runs the split of new.bin in a child that dies right after rename `step` of its commit.
void CrashAfter(const TestDir& dir, int step, int recovery) {
  const int result = velmo::testing::RunInChild([&] {
    velmo::SetCommitStepHook([step](int done) {
      if (done == step) std::_Exit(9);
    });
    SplitNew(dir, recovery);
    return 0;
  });
  ASSERT_EQ(result, 9);
}

enum class NextRun { kJoin, kRetriedSplit, kCancelledSplit, kVerifyThenJoin, kCopiedElsewhere };

// Without recovery pieces, and with two on both sets (which then go aside and in as well).
TEST(Crash, AfterAnyRenameAnyNextRunGivesTheEarlierFileOrTheNewOne) {
  if (!velmo::testing::HasFork()) GTEST_SKIP() << velmo::testing::kNoFork;
  for (int recovery : {0, 2}) {
    const int steps = CommitSteps(recovery);
    // Aside: the info file, the record, the earlier 006.div and 007.div, five pieces, the recovery
    // files; in: five pieces, the record, the recovery files, the info file last.
    ASSERT_EQ(steps, 4 + 5 + 5 + 2 + (recovery ? 2 * (1 + recovery) : 0));
    for (int step = 1; step <= steps; ++step) {
      for (NextRun next : {NextRun::kJoin, NextRun::kRetriedSplit, NextRun::kCancelledSplit,
                           NextRun::kVerifyThenJoin, NextRun::kCopiedElsewhere}) {
        SCOPED_TRACE(::testing::Message()
                     << "recovery pieces " << recovery << ", killed after rename " << step
                     << ", next run " << static_cast<int>(next));
        TestDir dir;
        MakeEarlierSet(dir, recovery);
        CrashAfter(dir, step, recovery);
        // Only the info file moved in makes the new set the folder's.
        const bool committed = step == steps;
        std::string folder = dir.Path("out");
        switch (next) {
          case NextRun::kJoin:
            break;
          case NextRun::kRetriedSplit: {
            const velmo::Outcome again = SplitNew(dir, recovery);
            ASSERT_TRUE(again.Done()) << velmo::MessageFor(again).text;
            ExpectOneCleanSet(folder, 5, recovery > 0);
            EXPECT_EQ(JoinedFile(folder, dir.Path("joined")),
                      std::pair(std::string("new.bin"), kNewData));
            continue;
          }
          case NextRun::kCancelledSplit:
            EXPECT_TRUE(SplitNew(dir, recovery, [](std::int64_t, std::int64_t) {
                          return false;
                        }).Cancelled());
            break;
          case NextRun::kVerifyThenJoin: {
            const velmo::Outcome verified = velmo::testing::Verify(folder);
            if (committed) {
              EXPECT_TRUE(verified.Done());
            } else {
              ASSERT_TRUE(verified.Has(velmo::ProblemCode::kInterruptedCommit))
                  << velmo::MessageFor(verified).text;
            }
            break;
          }
          case NextRun::kCopiedElsewhere: {
            // Moved after the crash: it recovers where it now is, and the old place is untouched.
            const auto before = Snapshot(folder);
            ASSERT_EQ(std::system(("cp -a '" + folder + "' '" + dir.Path("copy") + "'").c_str()),
                      0);
            const auto joined = JoinedFile(dir.Path("copy"), dir.Path("joined"));
            EXPECT_EQ(Snapshot(folder), before);
            folder = dir.Path("copy");
            EXPECT_EQ(joined, committed ? std::pair(std::string("new.bin"), kNewData)
                                        : std::pair(std::string("earlier.bin"), kEarlierData));
            break;
          }
        }
        EXPECT_EQ(JoinedFile(folder, dir.Path("joined")),
                  committed ? std::pair(std::string("new.bin"), kNewData)
                            : std::pair(std::string("earlier.bin"), kEarlierData));
        ExpectOneCleanSet(folder, committed ? 5 : 7, recovery > 0);
      }
    }
  }
}

TEST(Crash, ARenameThatFailsMidwayPutsTheEarlierSetBackByteForByte) {
  for (int recovery : {0, 2}) {
    const int steps = CommitSteps(recovery);
    for (int step = 1; step <= steps; ++step) {
      SCOPED_TRACE(::testing::Message() << "recovery pieces " << recovery << ", step " << step);
      TestDir dir;
      MakeEarlierSet(dir, recovery);
      const auto before = Snapshot(dir.Path("out"));
      velmo::SetCommitStepHook([step](int done) {
        if (done == step)
          throw velmo::FileError("/x", "ошибка ввода-вывода", velmo::ErrorCode::kIo);
      });
      const velmo::Outcome outcome = SplitNew(dir, recovery);
      velmo::SetCommitStepHook({});
      EXPECT_FALSE(outcome.Done());
      EXPECT_EQ(Snapshot(dir.Path("out")), before);
    }
  }
}

// A failed commit whose roll-back finds a name taken meanwhile keeps what it moved aside, with
// its journal, rather than losing it with the working folder.
TEST(Crash, ARollBackThatCannotPutAFileBackKeepsIt) {
  TestDir dir;
  MakeEarlierSet(dir);
  const std::string earlier_info = ReadFile(dir.Path("out/fileinfo.inf"));
  velmo::SetCommitStepHook([&](int done) {
    if (done != 2) return;
    WriteFile(dir.Path("out/fileinfo.inf"), "another program's\r\n");
    throw velmo::FileError("/x", "ошибка ввода-вывода", velmo::ErrorCode::kIo);
  });
  const velmo::Outcome outcome = SplitNew(dir);
  velmo::SetCommitStepHook({});
  EXPECT_FALSE(outcome.Done());
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(FsPath(dir.Path("out"))))
    if (NameOf(e.path()).starts_with(".velmo-split-") &&
        fs::exists(e.path() / "earlier" / "fileinfo.inf"))
      kept.push_back(ReadFile(velmo::testing::PathText(e.path() / "earlier" / "fileinfo.inf")));
  EXPECT_THAT(kept, ::testing::ElementsAre(earlier_info));
}

TEST(Crash, AJournalNamingFilesOutsideTheSetIsNotFollowed) {
  TestDir dir;
  MakeEarlierSet(dir);
  WriteFile(dir.Path("out/notes.txt"), "the user's");
  // A crafted working folder, as a copied folder might bring: its journal names a file that is
  // none of the set's. It is not taken for ours.
  fs::create_directories(FsPath(dir.Path("out/.velmo-split-crafted/earlier")));
  WriteFile(dir.Path("out/.velmo-split-crafted/journal"),
            "velmo-stage 1\nsplit\ncommit\naside notes.txt\nin fileinfo.inf\n");
  WriteFile(dir.Path("out/.velmo-split-crafted/fileinfo.inf"), "x\r\n");
  EXPECT_EQ(JoinedFile(dir.Path("out"), dir.Path("joined")),
            std::pair(std::string("earlier.bin"), kEarlierData));
  EXPECT_EQ(ReadFile(dir.Path("out/notes.txt")), "the user's");
  EXPECT_TRUE(fs::exists(FsPath(dir.Path("out/.velmo-split-crafted/fileinfo.inf"))));
}

}  // namespace
