// Recovery pieces added to a set that exists: accepted by the stock par2, used by every repairer,
// refused for a set its record does not vouch for, and committed so that a crash leaves the
// earlier recovery files or the new ones.
#include "protect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "presenter.h"
#include "repair.h"
#include "split.h"
#include "system.h"
#include "test_dir.h"
#include "verify.h"
#include "working_folder.h"

namespace {

namespace fs = std::filesystem;
using velmo::testing::FsPath;
using velmo::testing::NameOf;
using velmo::testing::Pattern;
using velmo::testing::ReadFile;
using velmo::testing::Snapshot;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;

// 10 * 4096 + 1234 is 42194 bytes, so the eleventh piece holds only 1234 bytes and every set made
// here has a last piece shorter than the rest.
const std::string kData = Pattern(10 * 4096 + 1234);  // 11 pieces of 4096 bytes

// Asks the shell, which exits with 0 only when it finds par2. Without it the tests drop just the
// checks that need the tool and still run the others.
bool HavePar2() { return std::system("command -v par2 >/dev/null 2>&1") == 0; }

std::string In(const std::string& set, const std::string& name) { return set + velmo::kSep + name; }

// dir/set: the set of data.bin in pieces of 4096, with `recovery` recovery pieces.
std::string MakeSet(const TestDir& dir, int recovery = 0) {
  WriteFile(dir.Path("data.bin"), kData);
  velmo::Planned<velmo::SplitJob> job =
      velmo::PlanSplit({dir.Path("data.bin"), 4096, dir.Path("set"), recovery});
  EXPECT_TRUE(job);
  EXPECT_TRUE(job->Run().Done());
  // With the source gone, a later repair can take lost bytes only from the remaining pieces and
  // the recovery files.
  fs::remove(FsPath(dir.Path("data.bin")));
  return dir.Path("set");
}

// Plans and runs a protect of `set`, every question answered Yes.
velmo::Outcome Protect(const std::string& set, int pieces, int percent = 0,
                       const velmo::ProgressFn& progress = {}) {
  velmo::Planned<velmo::ProtectJob> job = velmo::PlanProtect({set, pieces, percent});
  // A refused plan is turned into a failed outcome, so callers check a refusal the same way
  // whether it came from planning or from the run.
  if (!job) return {velmo::Action::kProtect, velmo::OutcomeKind::kFailed, {job.problem()}};
  job->ConfirmAll();
  return job->Run(progress);
}

// Sorted because a directory is listed in no set order, while the tests compare with lists written
// in name order.
std::vector<std::string> RecoveryNames(const std::string& set) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(FsPath(set)))
    if (NameOf(e.path()).ends_with(".par2")) names.push_back(NameOf(e.path()));
  std::sort(names.begin(), names.end());
  return names;
}

// Looks for entries whose names start with ".velmo-" directly in the set's folder. The tests
// expect none once a run has succeeded, been refused or been stopped, or a crash has been
// recovered from.
bool OursLeft(const std::string& set) {
  for (const auto& e : fs::directory_iterator(FsPath(set)))
    if (NameOf(e.path()).starts_with(".velmo-")) return true;
  return false;
}

TEST(Protect, WritesVolumesThatPar2AcceptsAndThatEveryRepairerUses) {
  // The first name is the index file and each further one a volume with one recovery piece, so a
  // case expects names.size() - 1 pieces. For the percentage case, 20% of 11 is 2.2, which becomes
  // 3 volumes and four names.
  const struct {
    int pieces, percent;
    std::vector<std::string> names;
  } cases[] = {
      {2, 0, {"fileinfo.par2", "fileinfo.vol0+1.par2", "fileinfo.vol1+1.par2"}},
      // 20% of 11 pieces, rounded up.
      {0,
       20,
       {"fileinfo.par2", "fileinfo.vol0+1.par2", "fileinfo.vol1+1.par2", "fileinfo.vol2+1.par2"}},
  };
  for (const auto& c : cases) {
    for (const char* by : {"repair", "par2"}) {
      SCOPED_TRACE(std::string(by) + ", percent " + std::to_string(c.percent));
      if (std::string(by) == "par2" && !HavePar2()) continue;
      TestDir dir;
      const std::string set = MakeSet(dir);
      const velmo::Outcome outcome = Protect(set, c.pieces, c.percent);
      ASSERT_TRUE(outcome.Done()) << velmo::MessageFor(outcome).text;
      EXPECT_EQ(outcome.recovery_pieces, static_cast<int>(c.names.size()) - 1);
      EXPECT_THAT(velmo::MessageFor(outcome).text,
                  ::testing::HasSubstr("Куски восстановления записаны: " +
                                       std::to_string(c.names.size() - 1)));
      EXPECT_EQ(RecoveryNames(set), c.names);
      EXPECT_FALSE(OursLeft(set));
      // Taken with the recovery files already in place, so the comparison at the end also fails if
      // a repair changes one of them or leaves a file behind.
      const auto whole = Snapshot(set);
      if (HavePar2()) {
        EXPECT_EQ(
            std::system(("cd '" + set + "' && par2 verify -q fileinfo.par2 >/dev/null").c_str()),
            0);
      }
      // One piece and the record itself are lost, and the case with two volumes has to cover both.
      // With no record in the folder, our repair has no recorded hashes to compare with and
      // rebuilds from the recovery data alone.
      fs::remove(FsPath(In(set, "002.div")));
      fs::remove(FsPath(In(set, "fileinfo.xxh128")));
      if (std::string(by) == "repair") {
        velmo::Planned<velmo::RepairJob> repair = velmo::PlanRepair({set});
        ASSERT_TRUE(repair);
        const velmo::Outcome repaired = repair->Run();
        ASSERT_TRUE(repaired.Done()) << velmo::MessageFor(repaired).text;
      } else {
        ASSERT_EQ(
            std::system(("cd '" + set + "' && par2 repair -q fileinfo.par2 >/dev/null").c_str()),
            0);
      }
      EXPECT_TRUE(Snapshot(set) == whole);
    }
  }
}

// Our earlier recovery files go only after the question, and all of them; par2's own stay.
TEST(Protect, ReplacesEarlierRecoveryFilesOnlyAfterTheQuestion) {
  TestDir dir;
  const std::string set = MakeSet(dir, 3);
  if (HavePar2()) {
    // These files cover the same set under another base name, so they are recovery files too but
    // not named as ours are.
    ASSERT_EQ(std::system(("cd '" + set +
                           "' && par2 create -q -s4096 -c1 other.par2 *.div "
                           "fileinfo.inf fileinfo.xxh128 >/dev/null")
                              .c_str()),
              0);
  }
  const auto before = Snapshot(set);
  {
    // The inner scope ends this job, and with it its hold on the folder's lock, before the same
    // folder is planned again below.
    velmo::Planned<velmo::ProtectJob> job = velmo::PlanProtect({set, 1, 0});
    ASSERT_TRUE(job);
    ASSERT_EQ(job->Questions().size(), 1u);
    EXPECT_EQ(job->Questions()[0].kind, velmo::Question::Kind::kReplaceRecovery);
    EXPECT_THAT(velmo::MessageFor(job->Questions()[0]).text,
                ::testing::HasSubstr("уже есть куски восстановления"));
    EXPECT_FALSE(job->Run().Done()) << "run without its question answered";
    EXPECT_TRUE(Snapshot(set) == before);
  }

  const velmo::Outcome outcome = Protect(set, 1);
  ASSERT_TRUE(outcome.Done()) << velmo::MessageFor(outcome).text;
  // Going from three volumes to one shows that vol1 and vol2 are removed, not just that files with
  // the same names are overwritten.
  std::vector<std::string> expected = {"fileinfo.par2", "fileinfo.vol0+1.par2"};
  // Appending keeps the list sorted, since "other" comes after "fileinfo".
  if (HavePar2()) expected.insert(expected.end(), {"other.par2", "other.vol0+1.par2"});
  EXPECT_EQ(RecoveryNames(set), expected);
  if (HavePar2()) {
    EXPECT_EQ(ReadFile(In(set, "other.par2")), before.at("other.par2"));
  }
  // A set without recovery files asks nothing.
  TestDir plain_dir;
  velmo::Planned<velmo::ProtectJob> plain = velmo::PlanProtect({MakeSet(plain_dir), 1, 0});
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->Questions().empty());
}

// A set its record does not vouch for gets no recovery files: they would keep its damage.
TEST(Protect, RefusesASetItsRecordDoesNotVouchForWithNothingChanged) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> spoil;
    velmo::ProblemCode code;
  } cases[] = {
      {"a flipped byte",
       [](const std::string& s) {
         std::string b = ReadFile(In(s, "004.div"));
         // Flipping one bit leaves the piece's size as it was, so only reading and hashing its
         // bytes can reveal the damage.
         b[100] ^= 1;
         WriteFile(In(s, "004.div"), b);
       },
       velmo::ProblemCode::kDamagedPiece},
      {"a lost piece", [](const std::string& s) { fs::remove(FsPath(In(s, "006.div"))); },
       velmo::ProblemCode::kMissingPiece},
      {"no record", [](const std::string& s) { fs::remove(FsPath(In(s, "fileinfo.xxh128"))); },
       velmo::ProblemCode::kNoUsableRecord},
      {"another set's record",
       [](const std::string& s) { WriteFile(In(s, "fileinfo.inf"), "other.bin\r\n"); },
       velmo::ProblemCode::kNoUsableRecord},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    // The set starts with two recovery pieces, so the snapshot also proves that a refused run
    // keeps the earlier recovery files.
    const std::string set = MakeSet(dir, 2);
    c.spoil(set);
    const auto before = Snapshot(set);
    const velmo::Outcome outcome = Protect(set, 3);
    ASSERT_TRUE(outcome.Has(c.code)) << velmo::MessageFor(outcome).text;
    EXPECT_THAT(velmo::MessageFor(outcome).text,
                ::testing::StartsWith("Не удалось добавить куски восстановления."));
    EXPECT_TRUE(Snapshot(set) == before);
    EXPECT_FALSE(OursLeft(set));
  }
}

TEST(Protect, StoppedAnywhereChangesNothing) {
  // At once, while the pieces are read, while the small files are (after every piece).
  const auto pieces = static_cast<std::int64_t>(kData.size());
  // The callback asks to stop once done reaches stop_at: at the first call for 0, halfway at
  // 21097, and at 42195 only when more than the 42194 bytes of the pieces has been counted.
  for (const std::int64_t stop_at : {std::int64_t{0}, pieces / 2, pieces + 1}) {
    SCOPED_TRACE(stop_at);
    TestDir dir;
    const std::string set = MakeSet(dir, 1);
    const auto before = Snapshot(set);
    const velmo::Outcome outcome =
        Protect(set, 2, 0, [&](std::int64_t done, std::int64_t) { return done < stop_at; });
    EXPECT_TRUE(outcome.Cancelled()) << velmo::MessageFor(outcome).text;
    EXPECT_TRUE(Snapshot(set) == before);
    EXPECT_FALSE(OursLeft(set));
  }
}

// Killed after any rename of its commit, the next run under the lock leaves one whole recovery
// set: the earlier files (rolled back) or, once every new file was in, the new ones.
TEST(Protect, AfterACrashInItsCommitTheNextRunLeavesOneWholeRecoverySet) {
  if (!velmo::testing::HasFork()) GTEST_SKIP() << velmo::testing::kNoFork;
  int steps = 0;
  std::vector<std::string> earlier_names;
  {
    TestDir dir;
    const std::string set = MakeSet(dir, 3);
    earlier_names = RecoveryNames(set);
    // A run without a crash counts the commit's steps: the hook keeps the last number it is given.
    // It is cleared afterwards so that it does not fire in later commits of this process.
    velmo::SetCommitStepHook([&](int step) { steps = step; });
    EXPECT_TRUE(Protect(set, 1).Done());
    velmo::SetCommitStepHook({});
  }
  // Without this, a hook that never fired would leave the loop below empty and the test would pass
  // having tried nothing.
  ASSERT_GT(steps, 2);
  for (int step = 1; step <= steps; ++step) {
    SCOPED_TRACE(step);
    TestDir dir;
    const std::string set = MakeSet(dir, 3);
    const auto before = Snapshot(set);
    // The hook is set in the child only, and _Exit ends it without running destructors, so nothing
    // is tidied up, as in a kill. A child that never reaches the step returns 0 and fails the
    // check for 9.
    const int result = velmo::testing::RunInChild([&] {
      velmo::SetCommitStepHook([step](int done) {
        if (done == step) std::_Exit(9);
      });
      Protect(set, 1);
      return 0;
    });
    ASSERT_EQ(result, 9);
    // A repair's plan finishes what the crash left; the set is whole, so it rebuilds nothing.
    velmo::Planned<velmo::RepairJob> next = velmo::PlanRepair({set});
    // Planning runs RecoverFolder under the lock and then refuses a folder with no recovery files,
    // so a plan that succeeds already shows that some survived.
    ASSERT_TRUE(next);
    const velmo::Outcome repaired = next->Run();
    ASSERT_TRUE(repaired.Done()) << velmo::MessageFor(repaired).text;
    const std::vector<std::string> names = RecoveryNames(set);
    const std::vector<std::string> fresh = {"fileinfo.par2", "fileinfo.vol0+1.par2"};
    // A mix of old and new volumes matches neither list, so it fails here.
    EXPECT_TRUE(names == earlier_names || names == fresh) << ::testing::PrintToString(names);
    EXPECT_FALSE(OursLeft(set));
    // Names alone are not enough, because fileinfo.par2 belongs to both sets; after a rollback the
    // bytes must be the earlier ones too.
    if (names == earlier_names) {
      EXPECT_TRUE(Snapshot(set) == before);
    }
    // Whichever way the commit ended, the pieces, the info file and the record must still hold
    // their earlier bytes.
    for (const auto& [name, bytes] : before)
      if (!name.ends_with(".par2")) {
        EXPECT_EQ(ReadFile(In(set, name)), bytes) << name;
      }
  }
}

}  // namespace
