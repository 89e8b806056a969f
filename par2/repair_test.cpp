/*
 * Checks that file sets built in temporary directories come back byte for byte after damage, using
 * recovery files written by this library or by the par2 command-line tool. A typical test makes a
 * set, writes recovery files, snapshots the directory, damages some files, repairs and compares
 * snapshots. The order matters: the snapshot must follow the recovery files and precede the damage
 * to be a usable reference. Repairs by this library go through a staging directory, so rebuilt
 * files are not written over ones still being read. Further tests cover refusal, stopping,
 * progress counts and a rebuilt file that fails its checksum.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "gf16_kernels.h"
#include "hashes.h"
#include "packets.h"
#include "par2.h"
#include "set_layout.h"
#include "test_folder.h"

namespace velmo::par2 {
namespace {

namespace fs = std::filesystem;
using testing::DiskFolder;
using testing::HavePar2;
using testing::MakeSet;
using testing::ReadFile;
using testing::Shell;
using testing::Snapshot;
using testing::TestDir;
using testing::WriteFile;

// Returns bare file names, not paths, because Scan looks them up in its folder. Directory
// iteration has no defined order, so the sort gives Scan the same order on every run.
std::vector<std::string> Par2Files(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".par2") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Repairs the set in `dir` with our code, rebuilt files staged and then moved into place.
Status RepairWithUs(const std::string& dir, ScanReport* report = nullptr,
                    const Options& options = {}) {
  // Declared outside the block below so that the staging directory outlives the folder writing
  // into it and is still there for the moves.
  TestDir staging;
  Status status;
  {
    DiskFolder folder(dir, staging.Path());
    Repairer repairer(folder, options);
    // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and cannot
    // be used in a function that returns Status.
    EXPECT_EQ(repairer.Scan(Par2Files(dir)), Status::kDone);
    // Copied before Repair and before the repairer goes out of scope, so the caller sees the state
    // as scanned, with the damage still counted.
    if (report) *report = repairer.Report();
    status = repairer.Repair();
  }  // closes what it read before those names are replaced, which Windows would refuse
  // An exception from Repair leaves the function before this loop, so nothing staged then reaches
  // the set. Renaming replaces a damaged file of the same name.
  for (const auto& e : fs::directory_iterator(staging.Path()))
    fs::rename(e.path(), fs::path(dir) / e.path().filename());
  return status;
}

// Applies one kind of damage in place; an unknown kind leaves the file as it is. The flip changes
// one bit of the middle byte and keeps the size, so only the content can reveal it, and it needs a
// file that is not empty. Truncation keeps the first third: 12345 bytes become 4115. Extension
// leaves the original bytes whole and adds four after them.
void Damage(const std::string& path, const std::string& how) {
  if (how == "delete") {
    fs::remove(path);
  } else if (how == "flip") {
    std::string bytes = ReadFile(path);
    bytes[bytes.size() / 2] ^= 0x40;
    WriteFile(path, bytes);
  } else if (how == "truncate") {
    fs::resize_file(path, fs::file_size(path) / 3);
  } else if (how == "extend") {
    std::ofstream(path, std::ios::binary | std::ios::app) << "tail";
  }
}

// One test case: the same damage is applied to each listed file. The label becomes part of the
// test's name, so it must be unique and hold only letters, digits or underscores.
struct Loss {
  const char* label;
  std::vector<std::string> files;
  std::string how;
};

// No case hits more than three files, which matches the three recovery slices the fixture writes.
// The cases with three files leave no slice to spare.
const Loss kLosses[] = {
    {"First", {"001.div"}, "delete"},
    {"Last", {"010.div"}, "delete"},
    {"Scattered", {"002.div", "005.div", "009.div"}, "delete"},
    {"InfoFile", {"fileinfo.inf"}, "delete"},
    {"InfoAndRecord", {"fileinfo.inf", "fileinfo.xxh128", "003.div"}, "delete"},
    {"FlippedByte", {"004.div", "fileinfo.xxh128"}, "flip"},
    {"Truncated", {"007.div", "010.div"}, "truncate"},
    {"Extended", {"006.div"}, "extend"},
};

// Each test starts from a set already damaged as its parameter says. The snapshot in original_ is
// taken after the recovery files are written, so comparing against it also shows that repair left
// those files unchanged.
class RepairTest : public ::testing::TestWithParam<Loss> {
 protected:
  // Ten pieces, the last shorter, and three recovery volumes.
  void SetUp() override {
    inputs_ = MakeSet(dir_, 10, 30000, 12345);
    DiskFolder folder(dir_.Path());
    ASSERT_EQ(WriteRecovery(PlanRecovery(inputs_, 3, 30000), folder), Status::kDone);
    original_ = Snapshot(dir_.Path());
    for (const auto& f : GetParam().files) Damage(dir_.Path(f), GetParam().how);
  }
  TestDir dir_;
  std::vector<InputFile> inputs_;
  std::map<std::string, std::string> original_;
};

// Checks the scan's verdict on each file as well as the result, so a repair that succeeds after
// misjudging an intact file still fails the test.
TEST_P(RepairTest, OurRepairRestoresTheFilesByteForByte) {
  ScanReport report;
  EXPECT_EQ(RepairWithUs(dir_.Path(), &report), Status::kDone);
  EXPECT_TRUE(report.set_found);
  EXPECT_EQ(report.recovery_slices, 3u);
  for (const auto& f : report.files) {
    const bool hit = std::count(GetParam().files.begin(), GetParam().files.end(), f.name) > 0;
    EXPECT_EQ(f.status, !hit                         ? FileStatus::kIntact
                        : GetParam().how == "delete" ? FileStatus::kMissing
                                                     : FileStatus::kDamaged)
        << f.name;
  }
  EXPECT_EQ(testing::Differences(Snapshot(dir_.Path()), original_), "");
}

// Shows that par2 accepts the recovery files written here. The files it sets aside must go before
// the comparison, as an extra name counts as a difference; removing one that does not exist is
// harmless, which covers the deleted files.
TEST_P(RepairTest, Par2RepairRestoresTheFilesByteForByte) {
  if (!HavePar2()) GTEST_SKIP() << "par2 is not installed (tools/deps.sh installs it)";
  ASSERT_EQ(Shell("cd '" + dir_.Path() + "' && par2 repair fileinfo.par2"), 0);
  // par2 keeps damaged files aside as NAME.1
  for (const auto& f : GetParam().files) fs::remove(dir_.Path(f + ".1"));
  EXPECT_EQ(testing::Differences(Snapshot(dir_.Path()), original_), "");
}

INSTANTIATE_TEST_SUITE_P(Losses, RepairTest, ::testing::ValuesIn(kLosses),
                         [](const auto& info) { return std::string(info.param.label); });

// One loss more than there are recovery slices: the count is told, nothing is touched.
TEST(Repair, RefusesOneLossTooManyAndChangesNothing) {
  TestDir dir;
  const auto inputs = MakeSet(dir, 6, 5000);
  DiskFolder writer(dir.Path());
  ASSERT_EQ(WriteRecovery(PlanRecovery(inputs, 2, 5000), writer), Status::kDone);
  // Each of these files takes up one slice, so three are missing against two recovery slices.
  for (const char* f : {"001.div", "003.div", "fileinfo.inf"}) fs::remove(dir.Path(f));
  const auto before = Snapshot(dir.Path());
  TestDir staging;
  DiskFolder folder(dir.Path(), staging.Path());
  Repairer repairer(folder);
  // Scan still returns kDone here: its status says the reading was completed, while the report
  // says whether repair is possible.
  ASSERT_EQ(repairer.Scan(Par2Files(dir.Path())), Status::kDone);
  EXPECT_FALSE(repairer.Report().Repairable());
  EXPECT_EQ(repairer.Report().Summary(),
            "3 files damaged or missing: 3 slices missing, 2 recovery slices available: cannot "
            "repair");
  EXPECT_EQ(repairer.Repair(), Status::kImpossible);
  // Besides the unchanged snapshot, this shows that no output was even opened before the refusal.
  EXPECT_TRUE(folder.Opened().empty());
  EXPECT_EQ(testing::Differences(Snapshot(dir.Path()), before), "");
  EXPECT_TRUE(fs::is_empty(staging.Path()));
}

// Recovery files par2cmdline made for the set, with its own smaller slices, several in a file:
// our repair uses them, keeping the readable slices of a damaged file.
TEST(Repair, UsesRecoveryFilesPar2Made) {
  if (!HavePar2()) GTEST_SKIP() << "par2 is not installed (tools/deps.sh installs it)";
  TestDir dir;
  MakeSet(dir, 8, 40000, 777);
  // Blocks of 4000 bytes, twelve recovery blocks spread over three files. A 40000-byte piece is
  // thus ten slices, and the losses below add up to 10 + 1 = 11, within the twelve available.
  ASSERT_EQ(Shell("cd '" + dir.Path() + "' && par2 create -s4000 -c12 -n3 set.par2 *.div " +
                  "fileinfo.inf fileinfo.xxh128"),
            0);
  const auto original = Snapshot(dir.Path());
  fs::remove(dir.Path("002.div"));      // 10 slices
  Damage(dir.Path("006.div"), "flip");  // 1 slice
  ScanReport report;
  EXPECT_EQ(RepairWithUs(dir.Path(), &report), Status::kDone);
  EXPECT_EQ(report.slice_size, 4000u);
  EXPECT_EQ(report.missing_slices, 11u);
  EXPECT_EQ(report.recovery_slices, 12u);
  EXPECT_EQ(testing::Differences(Snapshot(dir.Path()), original), "");
}

// A damaged volume still gives its intact packets; a volume holding only recovery packets
// does too.
TEST(Repair, UsesWhatIsIntactInDamagedRecoveryFiles) {
  TestDir dir;
  const auto inputs = MakeSet(dir, 5, 20000);
  DiskFolder writer(dir.Path());
  const Plan plan = PlanRecovery(inputs, 3, 20000);
  ASSERT_EQ(WriteRecovery(plan, writer), Status::kDone);
  const auto original = Snapshot(dir.Path());
  fs::remove(dir.Path("fileinfo.par2"));
  Damage(dir.Path(plan.files[1].name), "flip");          // its recovery slice is lost
  // The packet comes first in the volume: 64 bytes of header, 4 more before the data, then 20000
  // of data, 20068 in all. Cutting at 20100 keeps it whole and leaves 32 bytes of the next packet,
  // too few for a header.
  fs::resize_file(dir.Path(plan.files[2].name), 20100);  // only its recovery slice is left
  fs::remove(dir.Path("001.div"));
  fs::remove(dir.Path("004.div"));
  ScanReport report;
  EXPECT_EQ(RepairWithUs(dir.Path(), &report), Status::kDone);
  // Of three recovery slices one was flipped, which leaves exactly enough for the two deleted
  // pieces.
  EXPECT_EQ(report.recovery_slices, 2u);
  auto now = Snapshot(dir.Path());
  // Repair restores the set's files, not the recovery files, so the deleted and damaged ones are
  // left out of both sides of the comparison.
  for (const auto& f : plan.files) now.erase(f.name);
  auto want = original;
  for (const auto& f : plan.files) want.erase(f.name);
  EXPECT_EQ(testing::Differences(now, want), "");
}

// Four files are lost against four recovery slices, so each combination has to use every recovery
// slice. The directory is made afresh each time, so no run can pass on files rebuilt by an earlier
// one.
TEST(Repair, EveryKernelAndThreadCountRebuildsTheSameFiles) {
  for (const GfKernel* kernel : AvailableKernels()) {
    for (unsigned threads : {1u, 4u}) {
      TestDir dir;
      const auto inputs = MakeSet(dir, 9, 20000, 99);
      DiskFolder writer(dir.Path());
      ASSERT_EQ(WriteRecovery(PlanRecovery(inputs, 4, 20000), writer), Status::kDone);
      const auto original = Snapshot(dir.Path());
      for (const char* f : {"001.div", "005.div", "009.div", "fileinfo.xxh128"})
        fs::remove(dir.Path(f));
      Options options;
      options.kernel = kernel;
      options.threads = threads;
      options.memory = 100 * 1024;  // many tiles
      EXPECT_EQ(RepairWithUs(dir.Path(), nullptr, options), Status::kDone);
      EXPECT_EQ(testing::Differences(Snapshot(dir.Path()), original), "")
          << kernel->name << " " << threads;
    }
  }
}

TEST(Repair, StopsWhenProgressSaysSo) {
  TestDir dir;
  const auto inputs = MakeSet(dir, 8, 1 << 20);
  DiskFolder writer(dir.Path());
  ASSERT_EQ(WriteRecovery(PlanRecovery(inputs, 2, 1 << 20), writer), Status::kDone);
  fs::remove(dir.Path("002.div"));
  TestDir staging;
  DiskFolder folder(dir.Path(), staging.Path());
  Options options;
  // A quarter of the 1 MiB slice size, so a slice does not fit in memory at once.
  options.memory = 256 * 1024;
  bool stop = false;
  // Returning false asks the work to stop. The flag is captured by reference and stays false
  // through Scan, which must finish first; setting it afterwards makes Repair the one that is
  // stopped.
  options.progress = [&](std::uint64_t, std::uint64_t) { return !stop; };
  Repairer repairer(folder, options);
  ASSERT_EQ(repairer.Scan(Par2Files(dir.Path())), Status::kDone);
  stop = true;
  EXPECT_EQ(repairer.Repair(), Status::kStopped);
}

// Scan counts one running total over the recovery files and the inputs, never past it.
TEST(Repair, ScanProgressRunsOnceToItsTotal) {
  TestDir dir;
  const auto inputs = MakeSet(dir, 6, 200000);
  DiskFolder writer(dir.Path());
  ASSERT_EQ(WriteRecovery(PlanRecovery(inputs, 2, 200000), writer), Status::kDone);
  Damage(dir.Path("003.div"), "flip");  // read twice: whole, then by slice
  std::uint64_t all = 0;
  // Sums the recovery files and the inputs after the damage, which kept the size. The final count
  // must equal this sum, so the second reading of the damaged piece must not be added to it.
  for (const auto& e : fs::directory_iterator(dir.Path())) all += fs::file_size(e.path());
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  Options options;
  options.progress = [&](std::uint64_t done, std::uint64_t total) {
    seen.emplace_back(done, total);
    return true;
  };
  DiskFolder folder(dir.Path());
  Repairer repairer(folder, options);
  ASSERT_EQ(repairer.Scan(Par2Files(dir.Path())), Status::kDone);
  ASSERT_FALSE(seen.empty());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_LE(seen[i].first, seen[i].second);
    if (i) {
      EXPECT_GE(seen[i].first, seen[i - 1].first);
    }
  }
  EXPECT_EQ(seen.back().first, all);
  EXPECT_EQ(seen.back().second, all);
}

// A recovery slice altered with its packet's checksum made anew passes the packet check; the
// rebuilt slice then fails its own, and repair says so instead of handing over a wrong file.
TEST(Repair, ReportsARebuiltFileThatFailsItsChecksum) {
  TestDir dir;
  const auto inputs = MakeSet(dir, 3, 4000);
  DiskFolder writer(dir.Path());
  // With a single recovery slice and one lost piece, repair has no choice but to use the altered
  // slice.
  const Plan plan = PlanRecovery(inputs, 1, 4000);
  ASSERT_EQ(WriteRecovery(plan, writer), Status::kDone);
  std::string volume = ReadFile(dir.Path(plan.files[1].name));
  volume[64 + 4 + 100] ^= 1;  // recovery data of the first packet
  const std::uint64_t length = RecoveryPacketSize(plan.slice_size);
  // The packet's checksum sits at bytes 16 to 31 and covers everything from byte 32 to the
  // packet's end, so it has to be computed after the data is changed.
  const Md5Digest md5 = Md5Of(volume.data() + 32, length - 32);
  std::memcpy(volume.data() + 16, md5.data(), 16);
  WriteFile(dir.Path(plan.files[1].name), volume);
  fs::remove(dir.Path("002.div"));
  // The mismatch arrives as an exception, not as a Status, so returning normally is the failure
  // here. An exception of another type is not caught and fails the test too.
  try {
    RepairWithUs(dir.Path());
    ADD_FAILURE() << "no error";
  } catch (const Par2Error& e) {
    EXPECT_EQ(e.Kind(), Par2ErrorKind::kRebuiltMismatch) << e.what();
  }
}

// Pieces over the slice limit are cut into equal slices, a volume holding one piece's worth:
// par2 verifies and repairs such a set, and so do we.
TEST(Repair, PiecesOfSeveralSlicesRoundTrip) {
  TestDir dir;
  const auto inputs = MakeSet(dir, 7, 25000, 4000, 5);
  // A 25000-byte piece with a limit of 10000 needs three slices. 25000 / 3 is 8333.3, rounded up
  // to a multiple of four: 8336. Two volumes of three slices give the six recovery slices expected
  // below.
  const Plan plan = PlanWithSliceLimit(inputs, 2, 25000, 10000, "fileinfo", "test");
  ASSERT_EQ(plan.slices_per_piece, 3u);
  ASSERT_EQ(plan.slice_size, 8336u);
  ASSERT_EQ(plan.files[1].name, "fileinfo.vol0+3.par2");
  DiskFolder writer(dir.Path());
  ASSERT_EQ(WriteRecovery(plan, writer), Status::kDone);
  const auto original = Snapshot(dir.Path());
  fs::remove(dir.Path("002.div"));
  Damage(dir.Path("006.div"), "flip");  // one slice of three
  ScanReport report;
  EXPECT_EQ(RepairWithUs(dir.Path(), &report), Status::kDone);
  EXPECT_EQ(report.missing_slices, 4u);
  EXPECT_EQ(report.recovery_slices, 6u);
  EXPECT_EQ(testing::Differences(Snapshot(dir.Path()), original), "");
  // The checks of our own repair have run by now; without par2 the test is reported as skipped,
  // but a failure above still counts.
  if (!HavePar2()) GTEST_SKIP() << "par2 is not installed (tools/deps.sh installs it)";
  EXPECT_EQ(Shell("cd '" + dir.Path() + "' && par2 verify fileinfo.par2"), 0);
  fs::remove(dir.Path("001.div"));
  fs::remove(dir.Path("fileinfo.inf"));
  ASSERT_EQ(Shell("cd '" + dir.Path() + "' && par2 repair fileinfo.par2"), 0);
  EXPECT_EQ(testing::Differences(Snapshot(dir.Path()), original), "");
}

// Files of several slices each, a last partial slice in every file, files lost, damaged and cut
// short, with recovery files by us or by par2 with blocks smaller than a piece: our repair
// rebuilds exactly what par2 repair rebuilds from the same damaged set, and that is the set.
TEST(Repair, FilesOfSeveralSlicesAreRebuiltAsPar2RebuildsThem) {
  struct Layout {
    const char* label;
    int pieces;
    std::size_t piece_size, last_size;
    std::string par2_create;    // par2 create's options; empty: our own recovery files
    std::uint64_t slice_limit;  // ours: the largest slice
    std::vector<std::pair<std::string, std::string>> damage;
  };
  // Damage must stay within the recovery slices. In the first layout a 4500-byte piece is five
  // slices and the 1234-byte last piece two, so the loss is 5 + 1 + 2 = 8 of 14. In the last, it
  // is 3 + 1 + 1 = 5 of 6.
  const Layout layouts[] = {
      {"Par2BlocksSmallerThanAPiece",
       7,
       4500,
       1234,
       "-s1000 -c14",
       0,
       {{"002.div", "delete"}, {"005.div", "flip"}, {"007.div", "truncate"}}},
      {"Par2RecordLargerThanAPiece",
       40,
       300,
       0,
       "-s300 -c14",
       0,
       {{"fileinfo.xxh128", "delete"}, {"003.div", "delete"}}},
      {"Par2ManySmallBlocks",
       5,
       1000,
       999,
       "-s64 -c40",
       0,
       {{"001.div", "delete"}, {"fileinfo.xxh128", "flip"}, {"005.div", "extend"}}},
      {"OursPiecesOfThreeSlices",
       5,
       25000,
       4000,
       "",
       10000,
       {{"004.div", "delete"}, {"001.div", "flip"}, {"005.div", "delete"}}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.label);
    const bool by_par2 = !layout.par2_create.empty();
    // Needed for the layout with our own recovery files as well, since par2 repairs the copy in
    // every layout. The skip ends the whole test, not just this pass.
    if (!HavePar2()) GTEST_SKIP() << "par2 is not installed (tools/deps.sh installs it)";
    TestDir ours, theirs;
    const auto inputs = MakeSet(ours, layout.pieces, layout.piece_size, layout.last_size, 3);
    if (by_par2) {
      ASSERT_EQ(Shell("cd '" + ours.Path() + "' && par2 create " + layout.par2_create +
                      " set.par2 *.div fileinfo.inf fileinfo.xxh128"),
                0);
    } else {
      DiskFolder writer(ours.Path());
      const Plan plan =
          PlanWithSliceLimit(inputs, 2, layout.piece_size, layout.slice_limit, "fileinfo", "test");
      ASSERT_GT(plan.slices_per_piece, 1u);
      ASSERT_EQ(WriteRecovery(plan, writer), Status::kDone);
    }
    const auto original = Snapshot(ours.Path());
    for (const auto& [name, how] : layout.damage) Damage(ours.Path(name), how);
    // Copied after the damage, so both repairs start from identical bytes.
    for (const auto& e : fs::directory_iterator(ours.Path()))
      fs::copy_file(e.path(), fs::path(theirs.Path()) / e.path().filename());

    ScanReport report;
    EXPECT_EQ(RepairWithUs(ours.Path(), &report), Status::kDone);
    // Guards the test itself: a damaged file must span several slices, or the layout would not
    // exercise what it is meant to. In the layout with 300-byte pieces, fileinfo.xxh128 has to be
    // that file, as 003.div fills just one slice.
    EXPECT_TRUE(std::any_of(report.files.begin(), report.files.end(), [](const FileCheck& f) {
      return f.status != FileStatus::kIntact && f.slices > 1;
    }));
    ASSERT_EQ(Shell("cd '" + theirs.Path() + "' && par2 repair " +
                    (by_par2 ? "set.par2" : "fileinfo.par2")),
              0);
    for (const auto& [name, how] : layout.damage) fs::remove(theirs.Path(name + ".1"));
    EXPECT_EQ(testing::Differences(Snapshot(ours.Path()), Snapshot(theirs.Path())), "");
    EXPECT_EQ(testing::Differences(Snapshot(ours.Path()), original), "");
  }
}

TEST(Repair, ReportsAnIntactSetAsSuchAndWritesNothing) {
  TestDir dir;
  const auto inputs = MakeSet(dir, 3, 1000);
  // The same folder object serves the writer and the repairer, so its list of opened outputs
  // already holds the recovery files when repair begins; any further entry would come from the
  // repair.
  DiskFolder folder(dir.Path());
  ASSERT_EQ(WriteRecovery(PlanRecovery(inputs, 1, 1000), folder), Status::kDone);
  Repairer repairer(folder);
  ASSERT_EQ(repairer.Scan(Par2Files(dir.Path())), Status::kDone);
  EXPECT_TRUE(repairer.Report().AllIntact());
  // Three pieces plus fileinfo.inf and fileinfo.xxh128.
  EXPECT_EQ(repairer.Report().Summary(), "all 5 files are intact");
  EXPECT_EQ(repairer.Repair(), Status::kDone);
  EXPECT_EQ(folder.Opened().size(), 2u);  // the writer's two
}

TEST(Repair, FindsNoSetWithoutRecoveryFiles) {
  TestDir dir;
  MakeSet(dir, 2, 100);
  DiskFolder folder(dir.Path());
  Repairer repairer(folder);
  // The named file was not written, yet Scan reports kDone; the absence shows in set_found, and
  // Repair then refuses.
  ASSERT_EQ(repairer.Scan({"fileinfo.par2"}), Status::kDone);
  EXPECT_FALSE(repairer.Report().set_found);
  EXPECT_EQ(repairer.Repair(), Status::kImpossible);
}

}  // namespace
}  // namespace velmo::par2
