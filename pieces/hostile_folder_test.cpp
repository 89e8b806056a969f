// A folder from anyone: planted working folders, recovery files that speak for other files,
// links and lying files. Whatever the folder holds, no file of the user's or of the set is moved,
// replaced or deleted on its word, and no join or repair calls wrong bytes a success.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "flows.h"
#include "hash.h"
#include "join.h"
#include "piece_names.h"
#include "presenter.h"
#include "protect.h"
#include "repair.h"
#include "split.h"
#include "system.h"
#include "test_dir.h"
#include "working_folder.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using velmo::testing::FsPath;
using velmo::testing::Pattern;
using velmo::testing::ReadFile;
using velmo::testing::Snapshot;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;

const std::string kData = Pattern(5 * 1000 + 321);  // 6 pieces of 1000

bool HavePar2() { return std::system("command -v par2 >/dev/null 2>&1") == 0; }

std::string In(const std::string& folder, const std::string& name) {
  return folder + velmo::kSep + name;
}

// dir/set: the set of data.bin, with `recovery` recovery pieces.
std::string MakeSet(const TestDir& dir, int recovery = 0, const std::string& name = "set") {
  WriteFile(dir.Path("data.bin"), kData);
  velmo::Planned<velmo::SplitJob> job =
      velmo::PlanSplit({dir.Path("data.bin"), 1000, dir.Path(name), recovery});
  EXPECT_TRUE(job);
  EXPECT_TRUE(job->Run().Done());
  fs::remove(FsPath(dir.Path("data.bin")));
  return dir.Path(name);
}

// The join of `set` into dir/out, every question answered Yes.
velmo::Outcome Join(const std::string& set, const TestDir& dir) {
  fs::create_directories(FsPath(dir.Path("out")));
  velmo::Planned<velmo::JoinJob> job = velmo::PlanJoin({set, dir.Path("out")});
  if (!job) return {velmo::Action::kJoin, velmo::OutcomeKind::kFailed, {job.problem()}};
  job->ConfirmAll();
  return job->Run();
}

// A planned job run with every question answered Yes; a refusal as a failed outcome.
template <typename Job>
velmo::Outcome RunPlanned(velmo::Planned<Job> job, velmo::Action action) {
  if (!job) return {action, velmo::OutcomeKind::kFailed, {job.problem()}};
  job->ConfirmAll();
  return job->Run();
}

velmo::Outcome Repair(const std::string& set) {
  velmo::Planned<velmo::RepairJob> job = velmo::PlanRepair({set});
  if (!job) return {velmo::Action::kRepair, velmo::OutcomeKind::kFailed, {job.problem()}};
  return job->Run();
}

std::string Hex(const std::string& bytes) { return velmo::HashOf(bytes).Hex(); }

// A working folder `name` in `folder` holding `files`, with the journal `journal`.
void Plant(const std::string& folder, const std::string& name, const std::string& journal,
           const std::map<std::string, std::string>& files) {
  const std::string stage = In(folder, name);
  fs::create_directories(FsPath(In(stage, "earlier")));
  WriteFile(In(stage, "journal"), journal);
  for (const auto& [file, bytes] : files) WriteFile(In(stage, file), bytes);
}

bool HasNote(const velmo::Outcome& o, velmo::Note::Kind kind) {
  for (const velmo::Note& n : o.notes)
    if (n.kind == kind) return true;
  return false;
}

// Planted working folders of each kind, beside a whole set: the next join, repair and split
// leave the set and the planted folder as they were; the join and repair succeed and say which
// folder they left alone.
TEST(HostileFolder, APlantedWorkingFolderMovesNothingInPlace) {
  const struct {
    const char* what;
    std::function<void(const std::string& set)> plant;
  } cases[] = {
      {"a split journal of the old format naming the set's files",
       [](const std::string& set) {
         std::string journal = "velmo-stage 1\nsplit\ncommit\n";
         for (int k = 1; k <= 6; ++k) journal += "in " + velmo::PieceName(k) + "\n";
         journal += "in fileinfo.xxh128\nin fileinfo.inf\n";
         Plant(set, ".velmo-split-abcd1234", journal, {{"fileinfo.inf", "other.bin\r\n"}});
       }},
      {"a split journal with the set's true sizes and hashes",
       [](const std::string& set) {
         std::string journal = "velmo-stage 2\nsplit\ncommit\n";
         for (int k = 1; k <= 6; ++k) {
           const std::string piece = ReadFile(In(set, velmo::PieceName(k)));
           journal += "in " + std::to_string(piece.size()) + " " + Hex(piece) + " " +
                      velmo::PieceName(k) + "\n";
         }
         journal += "in 11 " + Hex("other.bin\r\n") + " fileinfo.inf\n";
         Plant(set, ".velmo-split-abcd1234", journal, {{"fileinfo.inf", "other.bin\r\n"}});
       }},
      {"a repair journal moving planted bytes over a piece",
       [](const std::string& set) {
         const std::string planted(1000, 'x');
         Plant(set, ".velmo-repair-abcd1234",
               "velmo-stage 2\nrepair\ncommit\nin 1000 " + Hex(planted) + " 002.div\n",
               {{"002.div", planted}});
       }},
      {"a repair journal of the old format in a split's folder",
       [](const std::string& set) {
         Plant(set, ".velmo-split-abcd1234", "velmo-stage 1\nrepair\ncommit\nin fileinfo.inf\n",
               {{"fileinfo.inf", "passwd\r\n"}});
       }},
      {"a journal naming paths outside the folder",
       [](const std::string& set) {
         Plant(set, ".velmo-split-abcd1234",
               "velmo-stage 2\nsplit\ncommit\nin 3 - ../001.div\nin 3 - /etc/passwd\n",
               {{"fileinfo.inf", "x\r\n"}});
       }},
      {"earlier/ a link to a folder",
       [](const std::string& set) {
         Plant(set, ".velmo-split-abcd1234", "velmo-stage 2\nsplit\ncommit\nin 3 - 001.div\n", {});
         fs::remove(FsPath(In(In(set, ".velmo-split-abcd1234"), "earlier")));
         fs::create_directory_symlink(FsPath(set),
                                      FsPath(In(In(set, ".velmo-split-abcd1234"), "earlier")));
       }},
  };
  for (const auto& c : cases) {
    for (const char* next : {"join", "repair", "split", "verify"}) {
      SCOPED_TRACE(std::string(c.what) + ", then " + next);
      TestDir dir;
      const std::string set = MakeSet(dir, 2);
      try {
        c.plant(set);
      } catch (const fs::filesystem_error& e) {
        GTEST_SKIP() << e.what();
      }
      const auto before = Snapshot(set);
      velmo::Outcome outcome;
      if (std::string(next) == "join") {
        outcome = Join(set, dir);
        EXPECT_EQ(ReadFile(dir.Path("out/data.bin")), kData);
      } else if (std::string(next) == "repair") {
        outcome = Repair(set);
      } else if (std::string(next) == "verify") {
        outcome = velmo::testing::Verify(set);
      } else {
        WriteFile(dir.Path("data.bin"), kData);
        velmo::Planned<velmo::SplitJob> job =
            velmo::PlanSplit({dir.Path("data.bin"), 1000, set, 2});
        ASSERT_TRUE(job) << velmo::MessageFor(velmo::Action::kSplit, job.problem()).text;
        outcome = job->Run();
      }
      EXPECT_TRUE(outcome.Done()) << velmo::MessageFor(outcome).text;
      EXPECT_TRUE(HasNote(outcome, velmo::Note::Kind::kWorkingFolderLeft))
          << velmo::MessageFor(outcome).text;
      EXPECT_EQ(Snapshot(set), before);
    }
  }
}

// The user's own "*.div" files in the folder a join writes into, and a planted folder there
// that claims to have moved them in.
TEST(HostileFolder, APlantedFolderInTheOutputFolderLeavesTheUsersFiles) {
  TestDir dir;
  const std::string set = MakeSet(dir);
  fs::create_directories(FsPath(dir.Path("out")));
  WriteFile(dir.Path("out/001.div"), "mine");
  WriteFile(dir.Path("out/002.div"), "also mine");
  for (const std::string& journal :
       {std::string("velmo-stage 1\nsplit\ncommit\nin 001.div\nin 002.div\nin fileinfo.inf\n"),
        "velmo-stage 2\nsplit\ncommit\nin 4 " + Hex("nope") + " 001.div\nin 9 " + Hex("also nope") +
            " 002.div\nin 3 " + Hex("x\r\n") + " fileinfo.inf\n"}) {
    SCOPED_TRACE(journal);
    fs::remove_all(FsPath(dir.Path("out/.velmo-split-abcd1234")));
    fs::remove(FsPath(dir.Path("out/data.bin")));
    Plant(dir.Path("out"), ".velmo-split-abcd1234", journal, {{"fileinfo.inf", "x\r\n"}});
    const velmo::Outcome outcome = Join(set, dir);
    EXPECT_TRUE(outcome.Done()) << velmo::MessageFor(outcome).text;
    EXPECT_EQ(ReadFile(dir.Path("out/001.div")), "mine");
    EXPECT_EQ(ReadFile(dir.Path("out/002.div")), "also mine");
    EXPECT_TRUE(fs::exists(FsPath(dir.Path("out/.velmo-split-abcd1234/journal"))));
  }
}

// A split killed after its last rename, then its clean-up cut at each step: the next run
// finishes it, and nothing of ours is left.
TEST(HostileFolder, EveryInterruptedCleanUpIsFinishedByTheNextRun) {
  if (!velmo::testing::HasFork()) GTEST_SKIP() << velmo::testing::kNoFork;
  const struct {
    const char* what;
    std::function<void(const std::string& stage)> cut;
  } cases[] = {
      {"nothing removed yet", [](const std::string&) {}},
      {"earlier/ emptied",
       [](const std::string& stage) {
         for (const auto& e : fs::directory_iterator(FsPath(In(stage, "earlier"))))
           fs::remove(e.path());
       }},
      {"earlier/ removed",
       [](const std::string& stage) { fs::remove_all(FsPath(In(stage, "earlier"))); }},
      {"all but the journal removed",
       [](const std::string& stage) {
         for (const auto& e : fs::directory_iterator(FsPath(stage)))
           if (e.path().filename() != "journal") fs::remove_all(e.path());
       }},
      {"only the empty folder left",
       [](const std::string& stage) {
         for (const auto& e : fs::directory_iterator(FsPath(stage))) fs::remove_all(e.path());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    const std::string set = MakeSet(dir);
    WriteFile(dir.Path("data.bin"), kData + "more");
    const int result = velmo::testing::RunInChild([&] {
      velmo::SetCommitStepHook([](int step) {
        if (step == 2 * 7 + 2) std::_Exit(9);  // the info file moved in: the commit's last
      });
      velmo::Planned<velmo::SplitJob> job = velmo::PlanSplit({dir.Path("data.bin"), 1000, set});
      if (job) job->Run();
      return 0;
    });
    ASSERT_EQ(result, 9);
    std::string stage;
    for (const auto& e : fs::directory_iterator(FsPath(set)))
      if (e.path().filename().string().starts_with(".velmo-split-")) stage = e.path().string();
    ASSERT_FALSE(stage.empty());
    c.cut(stage);
    const velmo::Outcome outcome = Join(set, dir);
    ASSERT_TRUE(outcome.Done()) << velmo::MessageFor(outcome).text;
    EXPECT_FALSE(HasNote(outcome, velmo::Note::Kind::kWorkingFolderLeft));
    EXPECT_EQ(ReadFile(dir.Path("out/data.bin")), kData + "more");
    EXPECT_FALSE(fs::exists(FsPath(stage)));
  }
}

// Folders that merely look like ours: an empty one goes (it holds nothing), one of the user's
// with a name we never make stays whatever it holds.
TEST(HostileFolder, OnlyEmptyWorkingFoldersGoWithoutAJournal) {
  TestDir dir;
  const std::string set = MakeSet(dir);
  fs::create_directories(FsPath(In(set, ".velmo-split-abcd1234")));
  fs::create_directories(FsPath(In(set, ".velmo-split-backup")));
  WriteFile(In(In(set, ".velmo-split-backup"), "001.div"), "mine");
  fs::create_directories(FsPath(In(set, ".velmo-join-zzzz9999")));
  WriteFile(In(In(set, ".velmo-join-zzzz9999"), "notes.txt"), "mine");
  ASSERT_TRUE(Join(set, dir).Done());
  EXPECT_FALSE(fs::exists(FsPath(In(set, ".velmo-split-abcd1234"))));
  EXPECT_EQ(ReadFile(In(In(set, ".velmo-split-backup"), "001.div")), "mine");
  EXPECT_EQ(ReadFile(In(In(set, ".velmo-join-zzzz9999"), "notes.txt")), "mine");
}

// Links where the set's own files must be: never read through, whatever they reach.
TEST(HostileFolder, TheSetsFilesAreNeverReadThroughALink) {
  const struct {
    const char* what;
    const char* name;
  } cases[] = {{"the info file", "fileinfo.inf"}, {"the record", "fileinfo.xxh128"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    const std::string set = MakeSet(dir);
    WriteFile(dir.Path("private.txt"), "secret.txt\r\n");
    fs::remove(FsPath(In(set, c.name)));
    std::error_code ec;
    fs::create_symlink(FsPath(dir.Path("private.txt")), FsPath(In(set, c.name)), ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    for (const velmo::Outcome& o : {Join(set, dir), velmo::testing::Verify(set)}) {
      EXPECT_FALSE(o.Done());
      EXPECT_THAT(velmo::MessageFor(o).text, HasSubstr("это ссылка"));
      EXPECT_THAT(velmo::MessageFor(o).text, ::testing::Not(HasSubstr("secret")));
    }
    EXPECT_FALSE(fs::exists(FsPath(dir.Path("out/secret.txt"))));
  }
}

// A folder or a link where a job would write one of the set's files is nobody's to move: the
// split, the repair and the recovery for a set refuse it, naming it, and leave every file as it
// was (they used to set it aside into their working folder, and a link went with it).
TEST(HostileFolder, AFolderOrALinkWhereAJobWritesIsRefusedAndLeft) {
  const struct {
    const char* what;
    const char* name;  // in the set's folder
    bool link;         // else a folder holding a file of the user's
    int recovery;      // of the set made first
    std::function<velmo::Outcome(const std::string& set, const TestDir& dir)> run;
  } cases[] = {
      {"a repair, a folder for a lost piece", "002.div", false, 1,
       [](const std::string& set, const TestDir&) { return Repair(set); }},
      {"a repair, a link for a lost piece", "002.div", true, 1,
       [](const std::string& set, const TestDir&) { return Repair(set); }},
      {"recovery for a set, a link for its index", "fileinfo.par2", true, 0,
       [](const std::string& set, const TestDir&) {
         return RunPlanned(velmo::PlanProtect({set, 1, 0}), velmo::Action::kProtect);
       }},
      {"recovery for a set, a folder for its volume", "fileinfo.vol0+1.par2", false, 0,
       [](const std::string& set, const TestDir&) {
         return RunPlanned(velmo::PlanProtect({set, 1, 0}), velmo::Action::kProtect);
       }},
      {"a split again, a link for a piece", "003.div", true, 0,
       [](const std::string& set, const TestDir& dir) {
         WriteFile(dir.Path("data.bin"), kData);
         return RunPlanned(velmo::PlanSplit({dir.Path("data.bin"), 1000, set}),
                           velmo::Action::kSplit);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    const std::string set = MakeSet(dir, c.recovery);
    const std::string at = In(set, c.name);
    fs::remove(FsPath(at));
    WriteFile(dir.Path("mine.txt"), "the user's own");
    if (c.link) {
      std::error_code ec;
      fs::create_symlink(FsPath(dir.Path("mine.txt")), FsPath(at), ec);
      if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    } else {
      fs::create_directories(FsPath(at));
      WriteFile(In(at, "note.txt"), "the user's note");
    }
    const auto before = Snapshot(set);
    const velmo::Outcome o = c.run(set, dir);
    EXPECT_FALSE(o.Done());
    EXPECT_THAT(velmo::MessageFor(o).text, HasSubstr(c.name));
    EXPECT_EQ(Snapshot(set), before);
    EXPECT_EQ(fs::is_symlink(FsPath(at)), c.link);
    EXPECT_EQ(ReadFile(dir.Path("mine.txt")), "the user's own");
  }
}

// Where the record cannot vouch for the pieces, the recovery files decide, and what they show
// damaged or lost is rebuilt before the join; nothing damaged passes as a success.
TEST(HostileFolder, WithoutARecordThatVouchesTheRecoveryFilesDecide) {
  const struct {
    const char* what;
    int recovery;
    std::function<void(const std::string& set)> damage;
  } cases[] = {
      {"the record gone and a byte changed", 2,
       [](const std::string& set) {
         fs::remove(FsPath(In(set, "fileinfo.xxh128")));
         std::string b = ReadFile(In(set, "003.div"));
         b[10] ^= 1;
         WriteFile(In(set, "003.div"), b);
       }},
      {"the info file cut short and a piece damaged", 2,
       [](const std::string& set) {
         WriteFile(In(set, "fileinfo.inf"), "dat");
         std::string b = ReadFile(In(set, "005.div"));
         b[999] ^= 0x40;
         WriteFile(In(set, "005.div"), b);
       }},
      {"the record and two pieces lost", 5,
       [](const std::string& set) {
         fs::remove(FsPath(In(set, "fileinfo.xxh128")));
         fs::remove(FsPath(In(set, "002.div")));
         fs::remove(FsPath(In(set, "006.div")));
       }},
      {"the record damaged", 2,
       [](const std::string& set) { WriteFile(In(set, "fileinfo.xxh128"), "not a record\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    const std::string set = MakeSet(dir, c.recovery);
    const auto whole = Snapshot(set);
    c.damage(set);
    const velmo::Outcome outcome = Join(set, dir);
    ASSERT_TRUE(outcome.Done()) << velmo::MessageFor(outcome).text;
    EXPECT_EQ(outcome.path, dir.Path("out/data.bin"));
    EXPECT_EQ(ReadFile(dir.Path("out/data.bin")), kData);
    EXPECT_EQ(Snapshot(set), whole);
  }
}

// Damage the recovery files cannot mend is refused whatever was answered before; only the user's
// word on the follow-up question joins damaged bytes, and never over a lost piece.
TEST(HostileFolder, DamageTheRecoveryFilesCannotMendIsNeverASuccess) {
  TestDir dir;
  const std::string set = MakeSet(dir, 1);
  fs::remove(FsPath(In(set, "fileinfo.xxh128")));
  for (const char* piece : {"002.div", "004.div"}) {
    std::string b = ReadFile(In(set, piece));
    b[0] ^= 1;
    WriteFile(In(set, piece), b);
  }
  const velmo::Outcome outcome = Join(set, dir);
  ASSERT_FALSE(outcome.Done());
  EXPECT_TRUE(outcome.Has(velmo::ProblemCode::kNotRepairable));
  EXPECT_THAT(velmo::MessageFor(outcome).text, HasSubstr("004.div"));
  EXPECT_FALSE(fs::exists(FsPath(dir.Path("out/data.bin"))));
  ASSERT_TRUE(outcome.follow_up.has_value());
  velmo::JoinRequest anyway{set, dir.Path("out")};
  ASSERT_TRUE(velmo::Answer(anyway, *outcome.follow_up));
  velmo::Planned<velmo::JoinJob> job = velmo::PlanJoin(anyway);
  ASSERT_TRUE(job);
  job->ConfirmAll();
  EXPECT_TRUE(job->Run().Done());

  fs::remove(FsPath(In(set, "003.div")));
  fs::remove(FsPath(dir.Path("out/data.bin")));
  const velmo::Outcome lost = Join(set, dir);
  EXPECT_FALSE(lost.Done());
  EXPECT_FALSE(lost.follow_up.has_value());
  EXPECT_FALSE(fs::exists(FsPath(dir.Path("out/data.bin"))));
}

// Recovery files made for other files: what they say of names that are not the set's is
// ignored, and said so; the user's file of such a name is never touched.
TEST(HostileFolder, RecoveryFilesSpeakOnlyForTheSetsOwnNames) {
  if (!HavePar2()) GTEST_SKIP() << "par2 is not installed (Debian package par2)";
  TestDir dir;
  const std::string set = MakeSet(dir);
  // Recovery files describing "keep.div" where 002.div should be, made beside a copy.
  const std::string other = dir.Path("other");
  fs::copy(FsPath(set), FsPath(other));
  fs::rename(FsPath(In(other, "002.div")), FsPath(In(other, "keep.div")));
  ASSERT_EQ(std::system(("cd '" + other +
                         "' && par2 create -q -q -s1000 -r50 forged.par2 001.div keep.div 003.div "
                         "004.div 005.div 006.div fileinfo.inf fileinfo.xxh128 >/dev/null")
                            .c_str()),
            0);
  for (const auto& e : fs::directory_iterator(FsPath(other)))
    if (e.path().extension() == ".par2") fs::copy(e.path(), FsPath(set) / e.path().filename());
  fs::remove(FsPath(In(set, "002.div")));
  WriteFile(In(set, "keep.div"), std::string(1000, 'k'));  // the user's own
  const auto before = Snapshot(set);
  const velmo::Outcome repair = Repair(set);
  EXPECT_FALSE(repair.Done());
  EXPECT_TRUE(HasNote(repair, velmo::Note::Kind::kRecoveryNamesIgnored))
      << velmo::MessageFor(repair).text;
  EXPECT_THAT(velmo::MessageFor(repair).text, HasSubstr("keep.div"));
  EXPECT_EQ(Snapshot(set), before);
  EXPECT_FALSE(Join(set, dir).Done());
  EXPECT_EQ(Snapshot(set), before);
}

// A repair calls the set whole only when its own checks say so: files beyond what the recovery
// files describe, or a piece changed while the repair ran, fail it.
TEST(HostileFolder, ARepairSucceedsOnlyWhenTheSetsOwnChecksPass) {
  {
    TestDir dir;
    const std::string set = MakeSet(dir, 2);
    for (int k = 7; k <= 300; ++k) WriteFile(In(set, velmo::PieceName(k)), "");
    const velmo::Outcome outcome = Repair(set);
    EXPECT_FALSE(outcome.Done());
  }
  {
    TestDir dir;
    const std::string set = MakeSet(dir, 2);
    fs::remove(FsPath(In(set, "004.div")));
    velmo::Planned<velmo::RepairJob> job = velmo::PlanRepair({set});
    ASSERT_TRUE(job);
    bool changed = false;
    std::int64_t scan_total = 0;
    const velmo::Outcome outcome = job->Run([&](std::int64_t, std::int64_t total) {
      if (scan_total == 0) scan_total = total;
      // The total grows once the rebuild begins: the scan has read every piece by then.
      if (!changed && total > scan_total) {
        std::string b = ReadFile(In(set, "001.div"));
        b[0] ^= 1;
        WriteFile(In(set, "001.div"), b);
        changed = true;
      }
      return true;
    });
    EXPECT_FALSE(outcome.Done());
    EXPECT_TRUE(outcome.Has(velmo::ProblemCode::kSourceChanged)) << velmo::MessageFor(outcome).text;
  }
}

// 100% is said once, when the work is committed, never before.
TEST(HostileFolder, ProgressReachesTheWholeOnlyAtTheEnd) {
  TestDir dir;
  const std::string set = MakeSet(dir, 2);
  fs::remove(FsPath(In(set, "003.div")));
  std::vector<std::pair<std::int64_t, std::int64_t>> calls;
  velmo::Planned<velmo::JoinJob> job = velmo::PlanJoin({set, dir.Path()});
  ASSERT_TRUE(job);
  job->ConfirmAll();
  ASSERT_TRUE(job->Run([&](std::int64_t done, std::int64_t total) {
                   calls.emplace_back(done, total);
                   return true;
                 })
                  .Done());
  ASSERT_FALSE(calls.empty());
  for (std::size_t i = 0; i + 1 < calls.size(); ++i) EXPECT_LT(calls[i].first, calls[i].second);
  EXPECT_EQ(calls.back().first, calls.back().second);
}

}  // namespace
