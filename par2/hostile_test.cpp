// Recovery files made by hand to lie: claims nothing in the folder backs, packets planted to make
// the scan slow, more recovery files than a process may hold open, inputs changed meanwhile.
// Each must be refused or ignored at once, stop when asked, and say what went wrong by kind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "hashes.h"
#include "packets.h"
#include "par2.h"
#include "set_layout.h"
#include "source_pool.h"
#include "test_folder.h"

namespace velmo::par2 {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::DiskFolder;
using testing::MakeSet;
using testing::RandomBytes;
using testing::ReadFile;
using testing::TestDir;
using testing::WriteFile;

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// A file as a recovery file describes it: its name, the length claimed, and what the folder
// holds under that name (nothing when `present` is false).
struct Described {
  std::string name;
  std::uint64_t length = 0;
  std::string content;
  bool present = true;
  std::uint64_t slices = ~std::uint64_t{0};  // IFSC entries; all: as the length and slice say
};

// The packets of a recovery set claiming `slice_size`, checksums made from the contents
// (slices beyond the content get zero checksums).
std::string CraftedIndex(std::uint64_t slice_size, const std::vector<Described>& files,
                         std::uint64_t count_claim = 0) {
  std::vector<Md5Digest> ids;
  std::vector<std::vector<std::uint8_t>> descs, ifscs;
  for (const Described& f : files) {
    FileDescription fd;
    fd.name = f.name;
    fd.length = f.length;
    fd.md5 = Md5Of(f.content.data(), f.content.size());
    fd.md5_16k = Md5Of(f.content.data(), std::min<std::size_t>(f.content.size(), 16384));
    fd.id = FileId(fd.md5_16k, fd.length, fd.name);
    ids.push_back(fd.id);
    std::uint64_t n = f.slices;
    if (n == ~std::uint64_t{0}) n = f.length / slice_size + (f.length % slice_size != 0);
    std::vector<SliceChecksum> sums(static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < sums.size() && k * slice_size < f.content.size(); ++k) {
      const std::size_t at = static_cast<std::size_t>(k * slice_size);
      const std::size_t real =
          static_cast<std::size_t>(std::min<std::uint64_t>(slice_size, f.content.size() - at));
      Md5 md5;
      md5.Update(f.content.data() + at, real);
      if (slice_size < (1u << 20)) md5.UpdateZeros(slice_size - real);
      sums[k].md5 = md5.Final();
    }
    descs.push_back(FileDescBody(fd));
    ifscs.push_back(IfscBody(fd.id, sums));
  }
  std::vector<std::uint8_t> main = MainBody(slice_size, ids);
  if (count_claim) PutLe(main.data() + 8, count_claim, 4);
  const Md5Digest set_id = Md5Of(main.data(), main.size());
  std::string out;
  auto add = [&](const PacketType& type, std::vector<std::uint8_t> body) {
    const auto p = MakePacket(set_id, type, std::move(body));
    out.append(reinterpret_cast<const char*>(p.data()), p.size());
  };
  add(kMainType, main);
  for (std::size_t i = 0; i < files.size(); ++i) {
    add(kFileDescType, descs[i]);
    add(kIfscType, ifscs[i]);
  }
  add(kCreatorType, CreatorBody("crafted"));
  return out;
}

void WriteCrafted(const TestDir& dir, std::uint64_t slice_size, const std::vector<Described>& files,
                  std::uint64_t count_claim = 0) {
  WriteFile(dir.Path("crafted.par2"), CraftedIndex(slice_size, files, count_claim));
  for (const Described& f : files)
    if (f.present) WriteFile(dir.Path(f.name), f.content);
}

// Claims nothing in the folder backs: the set is left aside before any long work, nothing is
// written, and the report says how many sets were ignored.
TEST(Hostile, ClaimsNothingInTheFolderBacksAreIgnoredAtOnce) {
  const std::string piece = RandomBytes(1000, 1);
  std::string damaged = piece;
  damaged[10] ^= 1;  // whole-file MD5 fails: each slice is checked, padding and all
  const std::uint64_t tera = std::uint64_t{1} << 40;
  const struct {
    const char* label;
    std::uint64_t slice_size;
    std::vector<Described> files;
    std::uint64_t count_claim;
    std::uint32_t ignored;
  } cases[] = {
      {"slice of 2^40 bytes, a damaged piece", tera, {{"001.div", 1000, piece}}, 0, 1},
      {"slice and length of 2^40 bytes", tera, {{"001.div", tera, piece}}, 0, 1},
      {"slice of 2^40 bytes, nothing present", tera, {{"001.div", 1000, piece, false}}, 0, 1},
      {"length that overflows the slice count",
       4,
       {{"001.div", ~std::uint64_t{0}, piece, true, 0}},
       0,
       0},
      {"more slices than the format holds", 4, {{"001.div", 4 * 40000, piece}}, 0, 1},
      {"more files than the main packet lists", 1000, {{"001.div", 1000, piece}}, 0xffffffff, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestDir dir, staging;
    WriteCrafted(dir, c.slice_size, c.files, c.count_claim);
    if (c.files[0].present) WriteFile(dir.Path(c.files[0].name), damaged);
    const auto before = testing::Snapshot(dir.Path());
    DiskFolder folder(dir.Path(), staging.Path());
    Repairer repairer(folder);
    const auto start = Clock::now();
    ASSERT_EQ(repairer.Scan({"crafted.par2"}), Status::kDone);
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_FALSE(repairer.Report().set_found);
    EXPECT_EQ(repairer.Report().sets_ignored, c.ignored);
    EXPECT_EQ(repairer.Repair(), Status::kImpossible);
    EXPECT_TRUE(folder.Opened().empty());
    EXPECT_EQ(testing::Differences(testing::Snapshot(dir.Path()), before), "");
  }
}

// A file of packet headers one inside another, each claiming to run to the file's end and each
// failing its MD5: looking inside failed packets stays within a few times the file's length.
TEST(Hostile, NestedFailingPacketsAreScannedInLinearTime) {
  TestDir dir;
  const std::size_t size = 8u << 20;
  std::string bytes(size, '\0');
  for (std::size_t at = 0; at + kHeaderSize <= size; at += kHeaderSize) {
    const auto h = MakeHeader(size - at, Md5Digest{}, Md5Digest{}, kMainType);
    std::memcpy(bytes.data() + at, h.data(), h.size());
  }
  WriteFile(dir.Path("nested.par2"), bytes);
  DiskFolder folder(dir.Path());
  Repairer repairer(folder);
  const auto start = Clock::now();
  ASSERT_EQ(repairer.Scan({"nested.par2"}), Status::kDone);
  EXPECT_LT(SecondsSince(start), 20.0);  // hours when every candidate is hashed to the end
  EXPECT_FALSE(repairer.Report().set_found);
}

// A stop asked anywhere in a long scan is seen within a second: in a large recovery file, and
// in the zero padding of a slice as large as the folder's largest file.
TEST(Hostile, AStopIsSeenWithinASecond) {
  const std::uint64_t big = std::uint64_t{1} << 30;
  for (const bool in_padding : {false, true}) {
    SCOPED_TRACE(in_padding ? "hashing a slice's padding" : "scanning a recovery file");
    TestDir dir;
    // Sparse: a gibibyte of zeros that takes no room, backing the claimed slice size.
    { std::ofstream(dir.Path("large.par2"), std::ios::binary); }
    fs::resize_file(dir.Path("large.par2"), big);
    const std::string piece = RandomBytes(1000, 2);
    WriteCrafted(dir, big, {{"001.div", 1000, piece}});
    WriteFile(dir.Path("001.div"), piece + "x");  // damaged: its slice is checked, padding too
    DiskFolder folder(dir.Path());
    Options options;
    options.threads = 2;
    bool asked = false;
    std::uint64_t first_total = 0;
    Clock::time_point asked_at;
    options.progress = [&](std::uint64_t done, std::uint64_t total) {
      // The inputs are checked after every recovery file was scanned, and their bytes then
      // join the total: from the first report after that, the padding is being hashed.
      if (!first_total) first_total = total;
      const bool now = in_padding ? total > first_total : done > 0;
      if (now && !asked) {
        asked = true;
        asked_at = Clock::now();
      }
      return !asked;
    };
    Repairer repairer(folder, options);
    ASSERT_EQ(repairer.Scan({"large.par2", "crafted.par2"}), Status::kStopped);
    ASSERT_TRUE(asked);
    EXPECT_LT(SecondsSince(asked_at), 1.0);
  }
}

// Two thousand lost slices: the repair's matrix work (cubic in their count, a minute or more)
// sees a stop within a second too.
TEST(Hostile, AStopIsSeenWithinASecondInTheRepairsMatrixWork) {
  TestDir dir, staging;
  const auto inputs = MakeSet(dir, 1, 8000);
  {
    DiskFolder writer(dir.Path());
    const Plan plan = PlanWithSliceLimit(inputs, 1, 8000, 4, "fileinfo", "test");
    ASSERT_EQ(plan.slices_per_piece, 2000u);
    ASSERT_EQ(plan.files.at(1).name, "fileinfo.vol0000+2000.par2");
    ASSERT_EQ(WriteRecovery(plan, writer), Status::kDone);
  }
  fs::remove(dir.Path("001.div"));
  DiskFolder folder(dir.Path(), staging.Path());
  // The user may ask at any moment: the callback must be asked at least every second.
  bool repairing = false, asked = false;
  Clock::time_point start, last, asked_at;
  double longest_gap = 0;
  Options options;
  options.progress = [&](std::uint64_t, std::uint64_t) {
    if (!repairing) return true;
    const Clock::time_point now = Clock::now();
    longest_gap = std::max(longest_gap, std::chrono::duration<double>(now - last).count());
    last = now;
    if (!asked && std::chrono::duration<double>(now - start).count() > 0.5) {
      asked = true;
      asked_at = now;
    }
    return !asked;
  };
  Repairer repairer(folder, options);
  ASSERT_EQ(repairer.Scan({"fileinfo.par2", "fileinfo.vol0000+2000.par2"}), Status::kDone);
  ASSERT_TRUE(repairer.Report().Repairable()) << repairer.Report().Summary();
  ASSERT_EQ(repairer.Report().missing_slices, 2000u);
  repairing = true;
  start = last = Clock::now();
  EXPECT_EQ(repairer.Repair(), Status::kStopped);
  ASSERT_TRUE(asked);
  EXPECT_LT(longest_gap, 1.0);
  EXPECT_LT(SecondsSince(asked_at), 1.0);
}

// A folder whose sources are counted: how many are open at once, at most.
class CountingFolder : public Folder {
 public:
  explicit CountingFolder(Folder& inner) : inner_(inner) {}
  std::unique_ptr<Source> OpenRead(const std::string& name) override {
    auto source = inner_.OpenRead(name);
    if (!source) return nullptr;
    return std::make_unique<Counted>(std::move(source), *this);
  }
  std::unique_ptr<Sink> OpenWrite(const std::string& name) override {
    return inner_.OpenWrite(name);
  }
  int MostOpen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return most_;
  }

 private:
  class Counted : public Source {
   public:
    Counted(std::unique_ptr<Source> inner, CountingFolder& folder)
        : inner_(std::move(inner)), folder_(folder) {
      std::lock_guard<std::mutex> lock(folder_.mutex_);
      folder_.most_ = std::max(folder_.most_, ++folder_.open_);
    }
    ~Counted() override {
      std::lock_guard<std::mutex> lock(folder_.mutex_);
      --folder_.open_;
    }
    std::uint64_t Length() override { return inner_->Length(); }
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
      inner_->ReadAt(offset, buffer, n);
    }

   private:
    std::unique_ptr<Source> inner_;
    CountingFolder& folder_;
  };
  Folder& inner_;
  mutable std::mutex mutex_;
  int open_ = 0, most_ = 0;
};

// A folder whose files are open only while each call runs: for writing more files at once than
// a process may hold open (the writer keeps every volume it writes).
class OpenPerCallFolder : public Folder {
 public:
  explicit OpenPerCallFolder(std::string dir) : dir_(std::move(dir)), reader_(dir_) {}
  std::unique_ptr<Source> OpenRead(const std::string& name) override {
    return reader_.OpenRead(name);
  }
  std::unique_ptr<Sink> OpenWrite(const std::string& name) override {
    const std::string path = (fs::path(dir_) / name).string();
    { std::ofstream(path, std::ios::binary | std::ios::trunc); }
    return std::make_unique<PathSink>(path);
  }

 private:
  class PathSink : public Sink {
   public:
    explicit PathSink(std::string path) : path_(std::move(path)) {}
    void WriteAt(std::uint64_t offset, const void* data, std::size_t n) override {
      std::fstream io(path_, std::ios::binary | std::ios::in | std::ios::out);
      io.seekp(static_cast<std::streamoff>(offset));
      io.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
      if (!io) throw std::runtime_error("cannot write " + path_);
    }
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t n) override {
      std::ifstream in(path_, std::ios::binary);
      in.seekg(static_cast<std::streamoff>(offset));
      in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(n));
      if (!in) throw std::runtime_error("cannot read back " + path_);
    }

   private:
    std::string path_;
  };
  std::string dir_;
  DiskFolder reader_;
};

// 1,500 recovery files and 40 pieces: a process limited to 1,024 open files repairs the set, as
// no more than a bounded number of files are open at once.
TEST(Hostile, OpenFilesStayFewWhateverTheCountOfRecoveryFiles) {
  TestDir dir, staging;
  const auto inputs = MakeSet(dir, 40, 400, 0, 8);
  {
    OpenPerCallFolder writer(dir.Path());
    ASSERT_EQ(WriteRecovery(PlanRecovery(inputs, 1500, 400), writer), Status::kDone);
  }
  const auto original = testing::Snapshot(dir.Path());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path()))
    if (e.path().extension() == ".par2") names.push_back(e.path().filename().string());
  ASSERT_EQ(names.size(), 1501u);
  for (const char* f : {"003.div", "017.div", "040.div", "fileinfo.inf"}) fs::remove(dir.Path(f));
  DiskFolder disk(dir.Path(), staging.Path());
  CountingFolder folder(disk);
  Options options;
  options.threads = 4;
  {
    Repairer repairer(folder, options);
    ASSERT_EQ(repairer.Scan(names), Status::kDone);
    ASSERT_TRUE(repairer.Report().Repairable());
    ASSERT_EQ(repairer.Repair(), Status::kDone);
  }
  EXPECT_LE(folder.MostOpen(), static_cast<int>(SourcePool::kMaxOpen) + 16 * 4);
  for (const auto& e : fs::directory_iterator(staging.Path()))
    fs::rename(e.path(), fs::path(dir.Path()) / e.path().filename());
  EXPECT_EQ(testing::Differences(testing::Snapshot(dir.Path()), original), "");
}

// What changed or failed is told by kind, for the caller's own message.
TEST(Hostile, ErrorsSayWhatWentWrongByKind) {
  {
    SCOPED_TRACE("a set the format cannot hold");
    try {
      PlanRecovery({{"001.div", 0}}, 1, 100);
      ADD_FAILURE() << "no error";
    } catch (const Par2Error& e) {
      EXPECT_EQ(e.Kind(), Par2ErrorKind::kUnrepresentable);
    }
  }
  for (const bool length_too : {false, true}) {
    SCOPED_TRACE(length_too ? "a piece cut short after the scan"
                            : "a piece changed after the scan");
    TestDir dir, staging;
    const auto inputs = MakeSet(dir, 4, 3000);
    {
      DiskFolder writer(dir.Path());
      ASSERT_EQ(WriteRecovery(PlanRecovery(inputs, 1, 3000), writer), Status::kDone);
    }
    fs::remove(dir.Path("002.div"));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.Path()))
      if (e.path().extension() == ".par2") names.push_back(e.path().filename().string());
    DiskFolder folder(dir.Path(), staging.Path());
    Repairer repairer(folder);
    ASSERT_EQ(repairer.Scan(names), Status::kDone);
    std::string bytes = ReadFile(dir.Path("003.div"));
    if (length_too)
      bytes.resize(bytes.size() - 1);
    else
      bytes[5] ^= 1;
    WriteFile(dir.Path("003.div"), bytes);
    try {
      repairer.Repair();
      ADD_FAILURE() << "no error";
    } catch (const Par2Error& e) {
      EXPECT_EQ(e.Kind(), Par2ErrorKind::kInputChanged) << e.what();
    } catch (const std::exception& e) {
      // A source kept open may tell of the cut itself, in the caller's own error.
      EXPECT_TRUE(length_too) << e.what();
    }
  }
}

}  // namespace
}  // namespace velmo::par2
