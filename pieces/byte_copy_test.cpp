/*
 * Tests the copying and hashing functions on real files in temporary directories. The
 * parameterised tests run under both copy methods, with the method set through a process-wide
 * switch before each and put back after. CopyCase does the main check, comparing the target's
 * contents with the expected slice and the returned hash with a separate HashRange pass. The rest
 * cover short sources, stopping, a known digest and the hexadecimal form.
 */
#include "byte_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "fd.h"
#include "file_error.h"
#include "test_dir.h"

namespace {

using velmo::testing::Pattern;
using velmo::testing::ReadFile;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;

// An O_APPEND target makes the kernel copy refuse, which exercises its read/write fallback.
void CopyCase(bool append_target, std::int64_t offset, std::int64_t length) {
  TestDir dir;
  // Three full chunks and 17 bytes, so that a whole-file copy ends with a partial chunk.
  const std::string data = Pattern(3 * velmo::kCopyChunk + 17);
  WriteFile(dir.Path("src"), data);
  velmo::UniqueFd in = velmo::OpenForReading(dir.Path("src"));
  const int flags = O_WRONLY | O_CREAT | (append_target ? O_APPEND : 0);
  velmo::UniqueFd out(::open(dir.Path("dst").c_str(), flags, 0644));
  ASSERT_GE(out.get(), 0);
  // Moves the target's position to 4, so the copy must continue after these bytes and not start at
  // offset 0.
  ASSERT_EQ(::write(out.get(), "head", 4), 4);
  const velmo::Hash128 hash = velmo::CopyRange(in.get(), "src", offset, out.get(), "dst", length);
  out.Close("dst");
  EXPECT_EQ(ReadFile(dir.Path("dst")), "head" + data.substr(static_cast<std::size_t>(offset),
                                                            static_cast<std::size_t>(length)));
  EXPECT_EQ(hash, velmo::HashRange(in.get(), "src", offset, length));
}

// Every test here runs once per copy method.
class CopyRange : public ::testing::TestWithParam<velmo::CopyMethod> {
 protected:
  void SetUp() override { velmo::UseCopyMethod(GetParam()); }
  // The method is global, so the default is restored for whatever test runs next.
  void TearDown() override { velmo::UseCopyMethod(velmo::CopyMethod::kPipeline); }
};

INSTANTIATE_TEST_SUITE_P(Methods, CopyRange,
                         ::testing::Values(velmo::CopyMethod::kPipeline,
                                           velmo::CopyMethod::kKernelCopy),
                         [](const auto& info) {
                           return info.param == velmo::CopyMethod::kPipeline ? "Pipeline"
                                                                             : "KernelCopy";
                         });

TEST_P(CopyRange, CopiesAndHashesTheRangeAfterWhatTheTargetHolds) {
  const std::int64_t chunk = static_cast<std::int64_t>(velmo::kCopyChunk);
  // The cases include an empty range, one byte, a range lying across a chunk boundary (the last
  // byte of one chunk and the first of the next), and two that end exactly at the file's end: 1 +
  // 3 chunks + 16 is the file's 3 chunks + 17.
  const struct {
    std::int64_t offset, length;
  } cases[] = {{0, 0}, {0, 1}, {5, 100}, {chunk - 1, 2}, {1, 3 * chunk + 16}, {0, 3 * chunk + 17}};
  for (bool append : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message()
                   << "append " << append << " offset " << c.offset << " length " << c.length);
      CopyCase(append, c.offset, c.length);
    }
}

TEST_P(CopyRange, ASourceShorterThanAskedIsAFailure) {
  for (bool append : {false, true}) {
    TestDir dir;
    WriteFile(dir.Path("src"), "12345");
    velmo::UniqueFd in = velmo::OpenForReading(dir.Path("src"));
    velmo::UniqueFd out(
        ::open(dir.Path("dst").c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : 0), 0644));
    try {
      // Offset 2 leaves 3 of the 5 bytes, fewer than the 10 asked for. The error must carry the
      // source's name as passed in, not the target's.
      velmo::CopyRange(in.get(), "src", 2, out.get(), "dst", 10);
      ADD_FAILURE() << "no failure";
    } catch (const velmo::FileError& e) {
      EXPECT_EQ(e.path(), "src");
    }
  }
}

TEST_P(CopyRange, HashesAsXxh128sumDoesAndStopsWhenAsked) {
  TestDir dir;
  WriteFile(dir.Path("abc"), "abc");
  WriteFile(dir.Path("src"), Pattern(3 * velmo::kCopyChunk));
  velmo::UniqueFd abc = velmo::OpenForReading(dir.Path("abc"));
  velmo::UniqueFd in = velmo::OpenForReading(dir.Path("src"));
  velmo::UniqueFd out(::open(dir.Path("dst").c_str(), O_WRONLY | O_CREAT, 0644));
  // What `xxh128sum` prints for a file holding "abc".
  EXPECT_EQ(velmo::CopyRange(abc.get(), "abc", 0, out.get(), "dst", 3).Hex(),
            "06b05ab6733a618578af5f94892f3950");
  std::vector<std::int64_t> seen;
  EXPECT_THROW(velmo::CopyRange(in.get(), "src", 0, out.get(), "dst", 3 * velmo::kCopyChunk,
                                [&](std::int64_t done) {
                                  seen.push_back(done);
                                  return false;
                                }),
               velmo::StopRequested);
  // The callback refuses at its first call, so a second would mean the copy went on. The byte
  // count is not checked because it depends on the method: the pipeline reports 1 MiB first, while
  // one kernel call may cover all 3 MiB.
  EXPECT_EQ(seen.size(), 1u);
}

TEST(Hash128, ReadsBackWhatItWrites) {
  velmo::Hash128 h{0x0123456789abcdefULL, 0xfedcba9876543210ULL}, back;
  EXPECT_EQ(h.Hex(), "0123456789abcdeffedcba9876543210");
  EXPECT_TRUE(velmo::Hash128::FromHex(h.Hex(), back));
  EXPECT_EQ(back, h);
  // Empty, too short, a non-digit in the last place, and 33 digits.
  for (const char* bad :
       {"", "0123", "0123456789abcdeffedcba987654321g", "0123456789abcdeffedcba98765432100"})
    EXPECT_FALSE(velmo::Hash128::FromHex(bad, back)) << bad;
}

}  // namespace
