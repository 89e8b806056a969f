#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "gf16_kernels.h"
#include "par2.h"
#include "set_layout.h"
#include "test_folder.h"

namespace velmo::par2 {
namespace {

using testing::DiskFolder;
using testing::MakeSet;
using testing::ReadFile;
using testing::Snapshot;
using testing::TestDir;

// How a test hands the set over: which inputs, in what chunks, from how many threads, with how
// much memory.
struct Feeding {
  const char* label;
  int pieces;
  std::size_t piece, last;
  std::uint32_t recovery;
  std::size_t memory;
  std::size_t chunk;        // bytes per Add
  bool small_files;         // the info file and the record handed over too (else Finish reads them)
  std::size_t partial = 0;  // the last piece handed over: its first bytes only
  unsigned feeders = 1;     // threads handing inputs over at once
  bool late_heads = false;  // heads given on another thread while the bytes come
};

void PrintTo(const Feeding& f, std::ostream* os) { *os << f.label; }

class RecoveryStreamTest : public ::testing::TestWithParam<Feeding> {};

// Every input's bytes, their heads already given to `stream`.
std::vector<std::string> ReadAndSetHeads(const TestDir& set, const std::vector<InputFile>& inputs,
                                         RecoveryStream& stream) {
  std::vector<std::string> bytes;
  for (const InputFile& f : inputs) bytes.push_back(ReadFile(set.Path(f.name)));
  for (std::size_t f = 0; f < inputs.size(); ++f)
    stream.SetHead(f, bytes[f].data(), std::min(kHeadSize, bytes[f].size()));
  return bytes;
}

// Whatever is handed over and however, the files are those WriteRecovery writes, byte for byte.
TEST_P(RecoveryStreamTest, WritesWhatWriteRecoveryWrites) {
  const Feeding& c = GetParam();
  TestDir set, reference, streamed;
  const auto inputs = MakeSet(set, c.pieces, c.piece, c.last);
  const Plan plan = PlanRecovery(inputs, c.recovery, c.piece);
  DiskFolder ref_folder(set.Path(), reference.Path());
  ASSERT_EQ(WriteRecovery(plan, ref_folder), Status::kDone);

  DiskFolder folder(set.Path(), streamed.Path());
  Options options;
  options.threads = 3;
  RecoveryStream stream(plan, folder, options, c.memory);
  std::vector<std::string> bytes;
  for (const InputFile& f : inputs) bytes.push_back(ReadFile(set.Path(f.name)));
  auto heads = [&] {
    for (std::size_t f = 0; f < inputs.size(); ++f)
      stream.SetHead(f, bytes[f].data(), std::min(kHeadSize, bytes[f].size()));
  };
  std::thread late;
  if (c.late_heads)
    late = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      heads();
    });
  else
    heads();
  const std::size_t fed = c.small_files ? inputs.size() : inputs.size() - 2;
  auto feed = [&](unsigned which) {
    for (std::size_t f = which; f < fed; f += c.feeders) {
      const std::size_t end = c.partial && f + 1 == fed ? c.partial : bytes[f].size();
      for (std::size_t at = 0; at < end; at += c.chunk)
        stream.Add(f, at, bytes[f].data() + at, std::min(c.chunk, end - at));
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < c.feeders; ++t) threads.emplace_back(feed, t);
  for (std::thread& t : threads) t.join();
  if (late.joinable()) late.join();
  ASSERT_EQ(stream.Finish(), Status::kDone);
  EXPECT_EQ(testing::Differences(Snapshot(reference.Path()), Snapshot(streamed.Path())), "");
}

INSTANTIATE_TEST_SUITE_P(
    Feedings, RecoveryStreamTest,
    ::testing::Values(
        Feeding{"WholeSlicesInMemory", 9, 5000, 1234, 3, 1 << 20, 1000, true},
        Feeding{"SmallFilesLeftToFinish", 9, 5000, 1234, 3, 1 << 20, 4096, false},
        Feeding{"OddChunks", 7, 4097, 0, 2, 1 << 20, 333, true},
        Feeding{"OnePieceBatchAtATime", 5, 40000, 17, 2, 6 * 40064, 8192, true},
        // Slices larger than the memory: their first columns while copying, the rest read back.
        Feeding{"FirstColumnsOnly", 4, 600000, 100000, 3, 1 << 20, 65536, true},
        Feeding{"TooLittleMemoryForAny", 4, 60000, 0, 2, 4096, 4096, true},
        Feeding{"PartOfAPieceLeftToFinish", 6, 30000, 0, 2, 1 << 20, 7000, false, 12345},
        Feeding{"SeveralFeedersAtOnce", 40, 3000, 999, 5, 1 << 20, 1024, true, 0, 4},
        // The record larger than a piece: several slices for one file.
        Feeding{"RecordOfSeveralSlices", 12, 64, 7, 4, 1 << 20, 50, true},
        Feeding{"NoRecoverySlices", 3, 1000, 0, 0, 1 << 20, 1000, true},
        // The copy begins before the order is known: its batches wait, then the feeder waits.
        Feeding{"HeadsWhileCopying", 30, 20000, 77, 3, 9 * 20096, 4096, true, 0, 1, true},
        Feeding{"HeadsWhileCopyingFromSeveral", 30, 20000, 77, 3, 1 << 20, 4096, true, 0, 3, true}),
    [](const auto& info) { return std::string(info.param.label); });

// Pieces over the slice limit are cut into several slices each, fed across their boundaries.
TEST(RecoveryStream, SlicesOfSeveralPerPieceAreTakenAcrossTheirBoundaries) {
  TestDir set, reference, streamed;
  const auto inputs = MakeSet(set, 3, 1 << 20, 300000);
  // A quarter of a MiB per slice: four slices a piece.
  const Plan plan = PlanWithSliceLimit(inputs, 2, 1 << 20, 1 << 18, "fileinfo", "test");
  ASSERT_EQ(plan.slices_per_piece, 4u);
  DiskFolder ref_folder(set.Path(), reference.Path());
  ASSERT_EQ(WriteRecovery(plan, ref_folder), Status::kDone);
  DiskFolder folder(set.Path(), streamed.Path());
  RecoveryStream stream(plan, folder);
  const std::vector<std::string> bytes = ReadAndSetHeads(set, inputs, stream);
  for (std::size_t f = 0; f < inputs.size(); ++f)
    for (std::size_t at = 0; at < bytes[f].size(); at += 300001)
      stream.Add(f, at, bytes[f].data() + at, std::min<std::size_t>(300001, bytes[f].size() - at));
  ASSERT_EQ(stream.Finish(), Status::kDone);
  EXPECT_EQ(testing::Differences(Snapshot(reference.Path()), Snapshot(streamed.Path())), "");
}

// Every kernel gives the same files through the stream.
TEST(RecoveryStream, EveryKernelWritesTheSameFiles) {
  TestDir set, reference, streamed;
  const auto inputs = MakeSet(set, 20, 20000, 333);
  const Plan plan = PlanRecovery(inputs, 3, 20000);
  DiskFolder ref_folder(set.Path(), reference.Path());
  ASSERT_EQ(WriteRecovery(plan, ref_folder), Status::kDone);
  for (const GfKernel* kernel : AvailableKernels()) {
    Options options;
    options.kernel = kernel;
    DiskFolder folder(set.Path(), streamed.Path());
    RecoveryStream stream(plan, folder, options, 200000);
    const std::vector<std::string> bytes = ReadAndSetHeads(set, inputs, stream);
    for (std::size_t f = 0; f < inputs.size(); ++f)
      stream.Add(f, 0, bytes[f].data(), bytes[f].size());
    ASSERT_EQ(stream.Finish(), Status::kDone);
    EXPECT_EQ(testing::Differences(Snapshot(reference.Path()), Snapshot(streamed.Path())), "")
        << kernel->name;
  }
}

TEST(RecoveryStream, RefusesBytesOutOfOrderOrPastTheirLength) {
  TestDir set, out;
  const auto inputs = MakeSet(set, 3, 1000);
  const Plan plan = PlanRecovery(inputs, 1, 1000);
  DiskFolder folder(set.Path(), out.Path());
  const std::string bytes = ReadFile(set.Path("001.div"));
  RecoveryStream stream(plan, folder);
  EXPECT_THROW(stream.SetHead(0, bytes.data(), 10), std::logic_error);  // not the whole head
  stream.Add(0, 0, bytes.data(), 10);
  EXPECT_THROW(stream.Add(0, 20, bytes.data(), 10), std::logic_error);
  EXPECT_THROW(stream.Add(0, 995, bytes.data(), 10), std::logic_error);  // past its length
  // Nothing is written until Finish.
  EXPECT_TRUE(Snapshot(out.Path()).empty());
}

// A caller whose heads cannot come ends the stream: a feeder waiting for room is let go.
TEST(RecoveryStream, FailLetsAWaitingFeederGo) {
  TestDir set, out;
  const auto inputs = MakeSet(set, 12, 20000);
  const Plan plan = PlanRecovery(inputs, 2, 20000);
  DiskFolder folder(set.Path(), out.Path());
  RecoveryStream stream(plan, folder, {}, 6 * 20096);  // one slice per batch: room for three
  std::thread failing([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stream.Fail(std::make_exception_ptr(std::runtime_error("no heads")));
  });
  std::string error;
  try {
    for (std::size_t f = 0; f < 12; ++f) {
      const std::string b = ReadFile(set.Path(inputs[f].name));
      stream.Add(f, 0, b.data(), b.size());
    }
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  failing.join();
  EXPECT_EQ(error, "no heads");
}

// An input whose bytes are not those its head was given from fails Finish, whether handed over
// or read by Finish: the set's order would be wrong.
TEST(RecoveryStream, FinishFailsOnAnInputThatChanged) {
  const struct {
    const char* label;
    std::string info;     // written after the heads were given
    std::size_t changed;  // a piece handed over with one byte changed, else none
  } cases[] = {
      {"info file of another length", "another name\r\n", 99},
      {"info file of the same length", "source.biX\r\n", 99},
      {"piece changed in its head", "source.bin\r\n", 1},
  };
  for (const auto& c : cases) {
    TestDir set, out;
    const auto inputs = MakeSet(set, 3, 30000);
    const Plan plan = PlanRecovery(inputs, 1, 30000);
    DiskFolder folder(set.Path(), out.Path());
    RecoveryStream stream(plan, folder);
    std::vector<std::string> bytes = ReadAndSetHeads(set, inputs, stream);
    if (c.changed < 3) bytes[c.changed][100] ^= 1;
    for (std::size_t f = 0; f < 3; ++f) stream.Add(f, 0, bytes[f].data(), bytes[f].size());
    testing::WriteFile(set.Path("fileinfo.inf"), c.info);
    EXPECT_THROW(stream.Finish(), Par2Error) << c.label;
  }
}

}  // namespace
}  // namespace velmo::par2
