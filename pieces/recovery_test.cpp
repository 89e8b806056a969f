// Sets with recovery files: written by the split, repaired by Velmo and by the stock par2 tool,
// used by the join and told of by the check.
#include "repair.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "flows.h"
#include "message_box_recorder.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using velmo::MessageBoxRecorder;
using velmo::testing::FsPath;
using velmo::testing::NameOf;
using velmo::testing::Pattern;
using velmo::testing::ReadFile;
using velmo::testing::Snapshot;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;

const std::string kData = Pattern(10 * 4096 + 1234);  // 11 pieces of 4096 bytes

bool HavePar2() { return std::system("command -v par2 >/dev/null 2>&1") == 0; }

// dir/set: the set of data.bin in pieces of 4096 with `recovery` recovery pieces.
std::string MakeSet(const TestDir& dir, int recovery) {
  WriteFile(dir.Path("data.bin"), kData);
  velmo::Planned<velmo::SplitJob> job =
      velmo::PlanSplit({dir.Path("data.bin"), 4096, dir.Path("set"), recovery});
  EXPECT_TRUE(job);
  EXPECT_TRUE(job->Run().Done());
  fs::remove(FsPath(dir.Path("data.bin")));
  return dir.Path("set");
}

velmo::Outcome Repair(const std::string& set) {
  velmo::Planned<velmo::RepairJob> job = velmo::PlanRepair({set});
  if (!job) return {velmo::Action::kRepair, velmo::OutcomeKind::kFailed, {job.problem()}};
  return job->Run();
}

std::string Joined(const std::string& set, const TestDir& dir) {
  fs::create_directories(FsPath(dir.Path("out")));
  velmo::JoinRequest request{set, dir.Path("out")};
  velmo::Planned<velmo::JoinJob> job = velmo::PlanJoin(request);
  if (!job) return "refused: " + velmo::MessageFor(velmo::Action::kJoin, job.problem()).text;
  job->ConfirmAll();
  const velmo::Outcome outcome = job->Run();
  if (!outcome.Done()) return "failed: " + velmo::MessageFor(outcome).text;
  return ReadFile(outcome.path);
}

TEST(Recovery, TheSplitWritesVolumesThatFitWhereAPieceFitsAndOnlyWhenAsked) {
  TestDir dir;
  const std::string set = MakeSet(dir, 2);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(FsPath(set))) names.push_back(NameOf(e.path()));
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names, ::testing::IsSupersetOf({"fileinfo.par2", "fileinfo.inf", "fileinfo.xxh128",
                                              "001.div", "011.div"}));
  int volumes = 0;
  for (const std::string& n : names)
    if (n.starts_with("fileinfo.vol")) {
      ++volumes;
      // A piece's worth of recovery data and the critical packets: a few KiB over a piece.
      EXPECT_LT(fs::file_size(FsPath(set + velmo::kSep + n)), 4096u + 64 * 1024) << n;
    }
  EXPECT_EQ(volumes, 2);
  TestDir plain_dir;
  const std::string plain = MakeSet(plain_dir, 0);
  EXPECT_FALSE(fs::exists(FsPath(plain + velmo::kSep + "fileinfo.par2")));
  if (!HavePar2()) GTEST_SKIP() << "par2 is not installed (Debian package par2)";
  EXPECT_EQ(std::system(("cd '" + set + "' && par2 verify -q fileinfo.par2 >/dev/null").c_str()),
            0);
}

// Stopped while its pieces are copied or while its recovery files are made, a split leaves
// nothing of its run behind.
TEST(Recovery, ASplitStoppedAnywhereLeavesNothingBehind) {
  const auto length = static_cast<std::int64_t>(kData.size());
  const struct {
    const char* when;
    std::function<bool(std::int64_t done)> go_on;
  } cases[] = {
      {"at once", [](std::int64_t) { return false; }},
      {"halfway through the copy", [&](std::int64_t done) { return done < length / 2; }},
      {"making the recovery files", [&](std::int64_t done) { return done <= length; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    TestDir dir;
    WriteFile(dir.Path("data.bin"), kData);
    velmo::Planned<velmo::SplitJob> job =
        velmo::PlanSplit({dir.Path("data.bin"), 4096, dir.Path("set"), 2});
    ASSERT_TRUE(job);
    EXPECT_TRUE(
        job->Run([&](std::int64_t done, std::int64_t) { return c.go_on(done); }).Cancelled());
    EXPECT_FALSE(fs::exists(dir.Path("set")));
  }
}

// What is lost or damaged, and by whom it is rebuilt: Velmo's repair, its join, or par2.
TEST(Recovery, LostAndDamagedFilesAreRebuiltByteForByte) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> damage;
  } cases[] = {
      {"first piece",
       [](const std::string& s) { fs::remove(FsPath(s + velmo::kSep + "001.div")); }},
      {"last piece", [](const std::string& s) { fs::remove(FsPath(s + velmo::kSep + "011.div")); }},
      {"two scattered pieces",
       [](const std::string& s) {
         fs::remove(FsPath(s + velmo::kSep + "003.div"));
         fs::remove(FsPath(s + velmo::kSep + "009.div"));
       }},
      {"the info file",
       [](const std::string& s) { fs::remove(FsPath(s + velmo::kSep + "fileinfo.inf")); }},
      {"a flipped byte and a truncated piece",
       [](const std::string& s) {
         std::string b = ReadFile(s + velmo::kSep + "004.div");
         b[100] ^= 1;
         WriteFile(s + velmo::kSep + "004.div", b);
         fs::resize_file(FsPath(s + velmo::kSep + "007.div"), 100);
       }},
  };
  for (const auto& c : cases) {
    for (const char* by : {"repair", "join", "par2"}) {
      SCOPED_TRACE(std::string(c.what) + ", by " + by);
      if (std::string(by) == "par2" && !HavePar2()) continue;
      TestDir dir;
      const std::string set = MakeSet(dir, 2);
      const auto whole = Snapshot(set);
      c.damage(set);
      if (std::string(by) == "repair") {
        const velmo::Outcome outcome = Repair(set);
        ASSERT_TRUE(outcome.Done()) << velmo::MessageFor(outcome).text;
        ASSERT_EQ(outcome.notes.size(), 1u);
        EXPECT_FALSE(outcome.notes[0].names.empty());
        EXPECT_EQ(Snapshot(set), whole);
      } else if (std::string(by) == "join") {
        EXPECT_EQ(Joined(set, dir), kData);
        EXPECT_EQ(Snapshot(set), whole);
      } else {
        ASSERT_EQ(std::system(("cd '" + set + "' && par2 repair -q fileinfo.par2 >/dev/null").c_str()),
                  0);
        for (const auto& e : fs::directory_iterator(FsPath(set)))
          if (e.path().extension() == ".1") fs::remove(e.path());  // par2's copies of the damaged
        EXPECT_EQ(Snapshot(set), whole);
      }
    }
  }
}

TEST(Recovery, MoreLossesThanRecoveryPiecesAreRefusedWithNothingChanged) {
  TestDir dir;
  const std::string set = MakeSet(dir, 2);
  for (const char* name : {"002.div", "005.div", "010.div"})
    fs::remove(FsPath(set + velmo::kSep + name));
  const auto before = Snapshot(set);
  const velmo::Outcome repair = Repair(set);
  ASSERT_TRUE(repair.Has(velmo::ProblemCode::kNotRepairable));
  EXPECT_THAT(velmo::MessageFor(repair).text,
              ::testing::EndsWith("потеряно или повреждено кусков: 3, а по кускам восстановления "
                                  "можно восстановить только 2; нужно больше кусков "
                                  "восстановления"));
  EXPECT_THAT(Joined(set, dir), ::testing::HasSubstr("нужно больше кусков восстановления"));
  const velmo::Outcome verify = velmo::testing::Verify(set);
  EXPECT_THAT(velmo::MessageFor(verify).text,
              ::testing::HasSubstr("Кусков восстановления не хватает"));
  EXPECT_EQ(Snapshot(set), before);
}

TEST(Recovery, TheCheckSaysWhenRecoveryCanRebuildWhatIsLost) {
  TestDir dir;
  const std::string set = MakeSet(dir, 1);
  fs::remove(FsPath(set + velmo::kSep + "006.div"));
  const velmo::Outcome verify = velmo::testing::Verify(set);
  EXPECT_FALSE(verify.Done());
  EXPECT_THAT(velmo::MessageFor(verify).text, ::testing::HasSubstr("Кусков восстановления хватает"));
  // A whole set needs no repair: done, nothing rebuilt.
  ASSERT_TRUE(Repair(set).Done());
  const velmo::Outcome again = Repair(set);
  ASSERT_TRUE(again.Done());
  EXPECT_TRUE(again.notes.at(0).names.empty());
}

TEST(Recovery, RecoveryFilesMadeByPar2AreUsedToo) {
  if (!HavePar2()) GTEST_SKIP() << "par2 is not installed (Debian package par2)";
  TestDir dir;
  const std::string set = MakeSet(dir, 0);
  const auto whole = Snapshot(set);
  ASSERT_EQ(std::system(("cd '" + set + "' && par2 create -q -s4096 -c3 other.par2 *.div "
                                        "fileinfo.inf fileinfo.xxh128 >/dev/null")
                             .c_str()),
            0);
  const auto with_par2 = Snapshot(set);
  fs::remove(FsPath(set + velmo::kSep + "002.div"));
  fs::remove(FsPath(set + velmo::kSep + "fileinfo.inf"));
  const velmo::Outcome outcome = Repair(set);
  ASSERT_TRUE(outcome.Done()) << velmo::MessageFor(outcome).text;
  EXPECT_EQ(Snapshot(set), with_par2);
  (void)whole;
}

// Files of several slices are rebuilt through the staging folder and read back there: a record
// larger than a piece, and par2's blocks smaller than a piece.
TEST(Recovery, FilesOfSeveralSlicesAreRebuilt) {
  for (const bool par2_blocks : {false, true}) {
    SCOPED_TRACE(par2_blocks ? "par2's blocks of 1024 bytes" : "a record of several pieces");
    if (par2_blocks && !HavePar2()) continue;
    TestDir dir;
    std::string set;
    std::vector<std::string> lost;
    if (par2_blocks) {
      set = MakeSet(dir, 0);
      EXPECT_EQ(std::system(("cd '" + set +
                             "' && par2 create -q -s1024 -c12 other.par2 *.div "
                             "fileinfo.inf fileinfo.xxh128 >/dev/null")
                                .c_str()),
                0);
      lost = {"002.div", "011.div"};
    } else {
      WriteFile(dir.Path("data.bin"), kData.substr(0, 9000));
      velmo::Planned<velmo::SplitJob> job =
          velmo::PlanSplit({dir.Path("data.bin"), 300, dir.Path("set"), 12});
      ASSERT_TRUE(job);
      ASSERT_TRUE(job->Run().Done());
      set = dir.Path("set");
      ASSERT_GT(fs::file_size(FsPath(set + velmo::kSep + "fileinfo.xxh128")), 900u);
      lost = {"fileinfo.xxh128", "007.div"};
    }
    const auto whole = Snapshot(set);
    for (const std::string& name : lost) fs::remove(FsPath(set + velmo::kSep + name));
    const velmo::Outcome outcome = Repair(set);
    ASSERT_TRUE(outcome.Done()) << velmo::MessageFor(outcome).text;
    EXPECT_EQ(Snapshot(set), whole);
  }
}

}  // namespace
