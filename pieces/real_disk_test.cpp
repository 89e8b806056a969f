// Real file systems in image files: a power cut seconds after a reported success, and a file
// system that clones. The set lives on ext4 in an image file on XFS;
// the cut is a reflink copy of that image taken right after the run reports success (what the
// device has been given by then, and nothing of what only the page cache holds), the reboot a
// mount of the copy. Needs root, loop devices, mkfs.xfs and mkfs.ext4; skips without them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "flows.h"
#include "message_box_recorder.h"
#include "presenter.h"
#include "split.h"
#include "system.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using velmo::MessageBoxRecorder;
using velmo::testing::FsPath;
using velmo::testing::Pattern;
using velmo::testing::ReadFile;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;

bool Shell(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A file system in an image file, mounted on a loop device until destroyed.
class Mounted {
 public:
  Mounted(const std::string& image, const std::string& at, const std::string& options = "")
      : at_(at) {
    fs::create_directories(at);
    mounted_ = Shell("mount -o loop" + options + " '" + image + "' '" + at + "'");
  }
  ~Mounted() {
    if (mounted_) Shell("umount '" + at_ + "'");
  }
  bool ok() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

class RealDisks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (velmo::kSep == '\\') GTEST_SKIP() << "needs Linux: loop devices, XFS and ext4";
    if (!velmo::testing::MayMount()) GTEST_SKIP() << "needs root to mount file systems";
    dir_ = std::make_unique<TestDir>(fs::path("/var/tmp"));
    for (const char* tool : {"mkfs.xfs", "mkfs.ext4", "losetup"})
      if (!Shell(std::string("command -v ") + tool))
        GTEST_SKIP() << tool << " is not installed (xfsprogs, e2fsprogs, util-linux)";
    const std::string xfs_image = dir_->Path("xfs.img");
    if (!Shell("truncate -s 1G '" + xfs_image + "' && mkfs.xfs -q -m reflink=1 '" + xfs_image +
               "'"))
      GTEST_SKIP() << "cannot make an XFS image with reflink here";
    xfs_ = std::make_unique<Mounted>(xfs_image, dir_->Path("xfs"));
    if (!xfs_->ok()) GTEST_SKIP() << "cannot mount a loop device here";
    ext4_image_ = dir_->Path("xfs/ext4.img");
    // Delayed allocation and a long commit interval, as ext4 runs by default on a desktop.
    ASSERT_TRUE(
        Shell("truncate -s 256M '" + ext4_image_ + "' && mkfs.ext4 -q -F '" + ext4_image_ + "'"));
    ext4_ = std::make_unique<Mounted>(ext4_image_, dir_->Path("ext4"), ",commit=60");
    ASSERT_TRUE(ext4_->ok());
    disk_ = dir_->Path("ext4");
  }

  // Cuts the power now: the device's state, copied; then "reboots" into the copy.
  std::string CutAndReboot() {
    const std::string copy = dir_->Path("xfs/cut.img");
    EXPECT_TRUE(Shell("cp --reflink=always '" + ext4_image_ + "' '" + copy + "'"));
    cut_ = std::make_unique<Mounted>(copy, dir_->Path("after"));
    EXPECT_TRUE(cut_->ok());
    return dir_->Path("after");
  }

  void TearDown() override {
    cut_.reset();
    ext4_.reset();
    xfs_.reset();
  }

  std::unique_ptr<TestDir> dir_;
  std::unique_ptr<Mounted> xfs_, ext4_, cut_;
  std::string ext4_image_;
  std::string disk_;
};

TEST_F(RealDisks, PowerCutSecondsAfterASplitOverAnEarlierSetTheNewSetIsWhole) {
  const std::string earlier = Pattern(24 << 20), later = Pattern((20 << 20) + 7).substr(7);
  WriteFile(disk_ + "/earlier.bin", earlier);
  MessageBoxRecorder boxes;
  ASSERT_TRUE(velmo::testing::Split({disk_ + "/earlier.bin", "1M", true, "set"}, boxes));
  ASSERT_TRUE(Shell("sync"));  // the earlier set has long been on the disk
  WriteFile(disk_ + "/later.bin", later);
  ASSERT_TRUE(Shell("sync"));
  ASSERT_TRUE(velmo::testing::Split({disk_ + "/later.bin", "1M", true, "set"}, boxes));

  const std::string after = CutAndReboot();
  boxes.shown.clear();
  ASSERT_TRUE(velmo::testing::Join(after + "/set", boxes))
      << (boxes.shown.empty() ? "" : boxes.shown.back().text);
  EXPECT_EQ(ReadFile(after + "/set/later.bin"), later);
}

TEST_F(RealDisks, PowerCutSecondsAfterAJoinTheFileIsWholeAndThePiecesMayGo) {
  const std::string data = Pattern(16 << 20);
  WriteFile(disk_ + "/data.bin", data);
  MessageBoxRecorder boxes;
  ASSERT_TRUE(velmo::testing::Split({disk_ + "/data.bin", "1M", true, "set"}, boxes));
  fs::remove(disk_ + "/data.bin");
  ASSERT_TRUE(Shell("sync"));
  ASSERT_TRUE(velmo::testing::Join(disk_ + "/set", boxes));
  // Told it is done, the user deletes the pieces; the power fails.
  for (const auto& e : fs::directory_iterator(disk_ + "/set"))
    if (e.path().extension() == ".div") fs::remove(e.path());

  const std::string after = CutAndReboot();
  EXPECT_EQ(ReadFile(after + "/set/data.bin"), data);
}

}  // namespace

namespace {

std::int64_t FreeOn(const std::string& path) { return velmo::os::Folder::Open(path).FreeBytes(); }

// Where the file system clones, the pieces and the joined file share the source's extents: they
// cost no room, and still hash as they should.
TEST_F(RealDisks, OnAFileSystemThatClonesPiecesShareTheSourcesExtents) {
  const std::string xfs = dir_->Path("xfs");
  const std::string data = Pattern(64 << 20);
  WriteFile(xfs + "/film.bin", data);
  ASSERT_TRUE(Shell("sync"));
  const std::int64_t before = FreeOn(xfs);
  MessageBoxRecorder boxes;
  ASSERT_TRUE(velmo::testing::Split({xfs + "/film.bin", "4M", true, "set"}, boxes));
  EXPECT_LT(before - FreeOn(xfs), 8 << 20);
  fs::remove(xfs + "/film.bin");
  const velmo::Outcome verified = velmo::testing::Verify(xfs + "/set");
  EXPECT_TRUE(verified.Done()) << velmo::MessageFor(verified).text;
  const std::int64_t joined_before = FreeOn(xfs);
  ASSERT_TRUE(velmo::testing::Join(xfs + "/set", boxes));
  EXPECT_LT(joined_before - FreeOn(xfs), 8 << 20);
  EXPECT_EQ(ReadFile(xfs + "/set/film.bin"), data);
}

}  // namespace

namespace {

// FAT holds no file of 4 GiB or more. A split whose pieces (or recovery files) would be larger
// is refused before anything is written, naming the largest piece size that fits; that size,
// and 4 GiB - 1 itself, pass. The source is sparse: nothing is read.
TEST(FatDisk, APieceOver4GiBMinus1IsRefusedBeforeWritingWithTheLargestThatFits) {
  if (velmo::kSep == '\\') GTEST_SKIP() << "needs Linux: loop devices and vfat";
  if (!velmo::testing::MayMount()) GTEST_SKIP() << "needs root to mount file systems";
  for (const char* tool : {"mkfs.vfat", "losetup"})
    if (!Shell(std::string("command -v ") + tool))
      GTEST_SKIP() << tool << " is not installed (dosfstools, util-linux)";
  if (!Shell("grep -qw vfat /proc/filesystems"))
    GTEST_SKIP() << "this kernel has no vfat (not in /proc/filesystems; modprobe vfat, or a "
                    "kernel built with it)";
  TestDir dir(fs::path("/var/tmp"));
  const std::string image = dir.Path("fat.img");
  ASSERT_TRUE(Shell("truncate -s 64M '" + image + "' && mkfs.vfat -F 32 '" + image + "'"));
  Mounted fat(image, dir.Path("fat"));
  if (!fat.ok()) GTEST_SKIP() << "cannot mount a loop device here";
  const std::string source = dir.Path("film.mkv");
  {
    std::ofstream out(FsPath(source), std::ios::binary);
    out.seekp((std::int64_t{5} << 30) - 1);
    out.put('x');
  }
  ASSERT_EQ(velmo::os::Folder::Open(dir.Path("fat")).LargestFile(), 0xFFFFFFFFLL);
  ASSERT_EQ(velmo::os::Folder::Open(dir.Path()).LargestFile(), 0) << "where the source is";

  const auto plan = [&](std::int64_t size, int recovery) {
    velmo::SplitRequest request;
    request.source = source;
    request.piece_size = size;
    request.pieces_folder = dir.Path("fat") + "/set";
    request.recovery_pieces = recovery;
    return velmo::PlanSplit(request);
  };
  const std::int64_t four_gib = std::int64_t{4} << 30;
  auto refused = plan(four_gib, 0);  // "4G", which users type for FAT32
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.problem().code, velmo::ProblemCode::kTooLargeForFileSystem);
  EXPECT_EQ(refused.problem().have, four_gib - 1);
  EXPECT_EQ(velmo::MessageFor(velmo::Action::kSplit, refused.problem()),
            (velmo::MessageBoxRequest{
                "Не удалось разбить файл.\n" + dir.Path("fat") +
                    "/set/\nфайловая система FAT не хранит файлы больше 4294967295 байт (4 ГБ "
                    "без одного байта), а файл набора вышел бы размером 4294967296 байт; "
                    "наибольший кусок, который поместится: 4095МБ (4294967295 байт)",
                "Error", velmo::kIconError, velmo::kButtonsOk}));
  // 4 GiB - 1 fits; the refusal then is the room on this small disk.
  auto fits = plan(four_gib - 1, 0);
  ASSERT_FALSE(fits);
  EXPECT_EQ(fits.problem().code, velmo::ProblemCode::kNoSpace);

  // A recovery file holds a piece's worth and a little more: the largest piece is smaller.
  auto with_recovery = plan(four_gib - 1, 1);
  ASSERT_FALSE(with_recovery);
  ASSERT_EQ(with_recovery.problem().code, velmo::ProblemCode::kTooLargeForFileSystem);
  const std::int64_t largest = with_recovery.problem().have;
  EXPECT_LT(largest, four_gib - 1);
  EXPECT_GT(largest, four_gib - (1 << 20));
  EXPECT_EQ(plan(largest, 1).problem().code, velmo::ProblemCode::kNoSpace);
  EXPECT_EQ(plan(largest + 1, 1).problem().code, velmo::ProblemCode::kTooLargeForFileSystem);
  EXPECT_TRUE(fs::is_empty(FsPath(dir.Path("fat")))) << "nothing written";
}

}  // namespace
