/*
 * Checks the planning of recovery files by arithmetic alone, and their writing on real folders.
 * The planning tests compare slice sizes, volume names and refusals with worked values. The
 * writing tests make a set in a temporary folder, plan for it and write, then compare file sizes,
 * ask the par2 tool, or compare the output of different kernels and thread counts. The last two
 * make a read fail or the progress callback refuse, to see how a run ends early.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "gf16_kernels.h"
#include "hashes.h"
#include "par2.h"
#include "test_folder.h"

namespace velmo::par2 {
namespace {

using testing::DiskFolder;
using testing::HavePar2;
using testing::MakeSet;
using testing::Shell;
using testing::TestDir;

TEST(PlanRecovery, SliceSizeIsThePieceRoundedUpOrAnEqualPartOfItOverOneGiB) {
  const struct {
    std::uint64_t piece, slice;
    std::uint32_t per_piece;
  } cases[] = {
      {1000, 1000, 1},
      {1001, 1004, 1},
      {kMaxSliceSize, kMaxSliceSize, 1},
      {kMaxSliceSize + 1, (kMaxSliceSize + 2) / 2 + 3, 2},  // 536870913 rounded up to 4
      {32 * kMaxSliceSize, kMaxSliceSize, 32},
  };
  for (const auto& c : cases) {
    // Planning reads no file, so a piece of 32 times the slice limit costs nothing here.
    const Plan plan = PlanRecovery({{"001.div", c.piece}}, 2, c.piece);
    EXPECT_EQ(plan.slice_size, c.slice) << c.piece;
    EXPECT_EQ(plan.slice_size % 4, 0u);
    EXPECT_EQ(plan.slices_per_piece, c.per_piece) << c.piece;
    EXPECT_EQ(plan.recovery_slices, 2 * c.per_piece);
    EXPECT_EQ(plan.files.back().recovery_slices, c.per_piece);
  }
}

TEST(PlanRecovery, NamesVolumesAsPar2cmdlineDoes) {
  const struct {
    std::uint32_t pieces;
    std::uint64_t piece;
    std::vector<std::string> first_names;
    std::string last_name;
  } cases[] = {
      {3, 100, {"fileinfo.par2", "fileinfo.vol0+1.par2"}, "fileinfo.vol2+1.par2"},
      {10, 100, {"fileinfo.par2", "fileinfo.vol00+1.par2"}, "fileinfo.vol09+1.par2"},
      {100, 100, {"fileinfo.par2", "fileinfo.vol000+1.par2"}, "fileinfo.vol099+1.par2"},
      {10, 3 * kMaxSliceSize, {"fileinfo.par2", "fileinfo.vol00+3.par2"}, "fileinfo.vol27+3.par2"},
  };
  // In the last case each piece takes 3 slices, so 10 pieces make 30: two digits for the exponent,
  // and the last volume starts at 9 * 3 = 27.
  for (const auto& c : cases) {
    const Plan plan = PlanRecovery({{"001.div", c.piece}}, c.pieces, c.piece);
    ASSERT_EQ(plan.files.size(), c.pieces + 1);
    EXPECT_EQ(plan.files[0].name, c.first_names[0]);
    EXPECT_EQ(plan.files[1].name, c.first_names[1]);
    EXPECT_EQ(plan.files.back().name, c.last_name);
  }
}

// Each call breaks one rule: an empty file, a repeated name, too many input slices, too many
// recovery slices.
TEST(PlanRecovery, RefusesWhatPar2CannotHold) {
  EXPECT_THROW(PlanRecovery({{"a", 0}}, 1, 10), Par2Error);
  EXPECT_THROW(PlanRecovery({{"a", 5}, {"a", 5}}, 1, 10), Par2Error);
  EXPECT_THROW(PlanRecovery({{"a", 4 * 40000}}, 1, 4), Par2Error);  // 40000 slices
  EXPECT_THROW(PlanRecovery({{"a", 100}}, 40000, 100), Par2Error);
}

// The label becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct Layout {
  const char* label;
  int pieces;
  std::size_t piece, last;
  std::uint32_t recovery;
};

class WriteRecoveryTest : public ::testing::TestWithParam<Layout> {};

// A fresh set's files are the planned ones, byte for byte of the planned sizes, and the stock
// tool finds every file of the set intact.
TEST_P(WriteRecoveryTest, WritesThePlannedFilesAndPar2VerifiesThem) {
  const Layout& l = GetParam();
  TestDir dir;
  const auto inputs = MakeSet(dir, l.pieces, l.piece, l.last);
  const Plan plan = PlanRecovery(inputs, l.recovery, l.piece);
  DiskFolder folder(dir.Path());
  ASSERT_EQ(WriteRecovery(plan, folder), Status::kDone);
  // Comes before the skip below, so the sizes are checked even where par2 is not installed.
  for (const PlannedFile& f : plan.files)
    EXPECT_EQ(std::filesystem::file_size(dir.Path(f.name)), f.size) << f.name;
  if (!HavePar2()) GTEST_SKIP() << "par2 is not installed (tools/deps.sh installs it)";
  EXPECT_EQ(Shell("cd '" + dir.Path() + "' && par2 verify fileinfo.par2"), 0);
}

// The piece of 4097 bytes gets slices of 4100, so each full piece ends in 3 bytes of padding that
// the checksums must cover.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WriteRecoveryTest,
    ::testing::Values(Layout{"FivePiecesTwoVolumes", 5, 1000, 333, 2},
                      Layout{"PieceSizeNotAMultipleOfFour", 3, 4097, 0, 1},
                      Layout{"OnePiece", 1, 20000, 0, 3},
                      // The record is larger than a piece: several slices for one file.
                      Layout{"SmallPiecesRecordOfSeveralSlices", 12, 64, 7, 4},
                      Layout{"TilesAcrossLargePieces", 4, 3 << 20, 1 << 20, 2}),
    [](const auto& info) { return std::string(info.param.label); });

// Every kernel, and the plain hashing paths, write the same bytes.
TEST(WriteRecovery, EveryKernelAndThreadCountWritesTheSameFiles) {
  TestDir dir, out_a, out_b;
  const auto inputs = MakeSet(dir, 7, 50000, 1234);
  const Plan plan = PlanRecovery(inputs, 3, 50000);
  // One thread and the scalar kernel give the reference that every other combination must match.
  Options reference;
  reference.kernel = &ScalarKernel();
  reference.threads = 1;
  DiskFolder folder_a(dir.Path(), out_a.Path());
  ASSERT_EQ(WriteRecovery(plan, folder_a, reference), Status::kDone);
  for (const GfKernel* kernel : AvailableKernels()) {
    for (unsigned threads : {2u, 5u}) {
      Options options;
      options.kernel = kernel;
      options.threads = threads;
      options.memory = 64 * 1024;  // many tiles
      DiskFolder folder_b(dir.Path(), out_b.Path());
      ASSERT_EQ(WriteRecovery(plan, folder_b, options), Status::kDone);
      EXPECT_EQ(
          testing::Differences(testing::Snapshot(out_a.Path()), testing::Snapshot(out_b.Path())),
          "")
          << kernel->name << " " << threads;
    }
  }
  // The plain hashing paths, as on a processor without AVX-512 or carry-less multiplication.
  UseHashPaths(0);
  DiskFolder folder_c(dir.Path(), out_b.Path());
  const Status plain = WriteRecovery(plan, folder_c);
  // Called before the status is checked: a failed ASSERT_EQ leaves the test at once and would skip
  // this call, so later tests would run on the plain paths.
  UseHashPaths(2);
  ASSERT_EQ(plain, Status::kDone);
  EXPECT_EQ(testing::Differences(testing::Snapshot(out_a.Path()), testing::Snapshot(out_b.Path())),
            "");
}

// A folder whose files fail to read after a while, as a disk might.
class FailingFolder : public Folder {
 public:
  // The count is shared by all sources the folder opens, not kept per file. `inner` is held by
  // reference and must outlive this folder.
  FailingFolder(Folder& inner, int reads_before_failing)
      : inner_(inner), left_(reads_before_failing) {}
  std::unique_ptr<Source> OpenRead(const std::string& name) override {
    auto inner = inner_.OpenRead(name);
    // A missing file stays a null pointer, so it is not mistaken for a failing one.
    return inner ? std::make_unique<Failing>(std::move(inner), left_) : nullptr;
  }
  std::unique_ptr<Sink> OpenWrite(const std::string& name) override {
    return inner_.OpenWrite(name);
  }

 private:
  class Failing : public Source {
   public:
    Failing(std::unique_ptr<Source> inner, std::atomic<int>& left)
        : inner_(std::move(inner)), left_(left) {}
    std::uint64_t Length() override { return inner_->Length(); }
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
      // With 15 reads allowed, the 16th throws and so does every later one. The counter is atomic
      // because several workers read at once.
      if (--left_ < 0) throw std::runtime_error("read error");
      inner_->ReadAt(offset, buffer, n);
    }

   private:
    std::unique_ptr<Source> inner_;
    std::atomic<int>& left_;
  };
  Folder& inner_;
  std::atomic<int> left_;
};

// The caller's error comes out as it was thrown, once every thread has stopped.
TEST(WriteRecovery, PassesOnTheFoldersErrors) {
  TestDir dir;
  const auto inputs = MakeSet(dir, 8, 300000);
  const Plan plan = PlanRecovery(inputs, 2, 300000);
  DiskFolder disk(dir.Path());
  // With 0 the very first read fails, while the inputs are being hashed; larger counts move the
  // failure later. A run must make more than 200 reads, or no error would come and the comparison
  // would fail.
  for (int reads : {0, 15, 200}) {
    FailingFolder folder(disk, reads);
    Options options;
    options.memory = 256 * 1024;
    std::string error;
    try {
      WriteRecovery(plan, folder, options);
    } catch (const std::runtime_error& e) {
      error = e.what();
    }
    EXPECT_EQ(error, "read error") << reads;
  }
}

TEST(WriteRecovery, StopsWhenProgressSaysSo) {
  TestDir dir;
  const auto inputs = MakeSet(dir, 6, 1 << 20);
  const Plan plan = PlanRecovery(inputs, 2, 1 << 20);
  Options options;
  options.memory = 256 * 1024;
  int calls = 0;
  std::uint64_t last_total = 0;
  options.progress = [&](std::uint64_t, std::uint64_t total) {
    last_total = total;
    // Agrees twice and refuses on the third call. The count of exactly 3 below shows that progress
    // is not called again after a refusal.
    return ++calls < 3;
  };
  DiskFolder folder(dir.Path());
  EXPECT_EQ(WriteRecovery(plan, folder, options), Status::kStopped);
  EXPECT_EQ(calls, 3);
  // Six pieces of 1 MiB, each one slice and so counted once, make at least 6 MiB in the total.
  EXPECT_GE(last_total, 6u << 20);
}

}  // namespace
}  // namespace velmo::par2
