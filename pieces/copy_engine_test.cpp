/*
 * Checks the copy engine end to end against real files: what arrives, which hashes come back, and
 * how a copy ends when its source is short or its caller says stop. The parameterised tests build
 * their options from the method and durability they run with and pass them to one helper, which
 * wraps the three range callbacks around a single open source. Expected bytes are cut from the
 * same in-memory pattern that was written to disk, so output and hash are judged independently of
 * the copy. The last test needs no files and covers the hash's text form.
 */
#include "copy_engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "file_error.h"
#include "test_dir.h"

namespace {

using velmo::CopyMethod;
using velmo::CopyOptions;
using velmo::RangeSource;
using velmo::RangeTarget;
using velmo::testing::Pattern;
using velmo::testing::ReadFile;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;
namespace os = velmo::os;

// Copies ranges of `src` into one new file each in `to`, and returns their hashes.
std::vector<velmo::Hash128> CopyPieces(const std::string& src, const os::Folder& to,
                                       const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges,
                                       const CopyOptions& options,
                                       const velmo::ChunkFn& on_chunk = {}) {
  // Each RangeSource below borrows a plain pointer to this file and leaves `owned` empty, so it
  // must stay open until CopyRanges returns. No copying thread outlives that call.
  const os::File in = os::OpenForReading(src);
  std::vector<velmo::Hash128> hashes(ranges.size());
  velmo::CopyRanges({ranges.size(),
                     [&](std::size_t i) {
                       return RangeSource{&in, ranges[i].first, ranges[i].second};
                     },
                     [&](std::size_t i) {
                       // The file is new, so its position matches the default offset 0. Each file
                       // takes exactly one range, so the default `sync` is right for every one.
                       return RangeTarget{
                           std::make_shared<os::File>(to.CreateNew(std::to_string(i)))};
                     },
                     [&](std::size_t i, const velmo::Hash128& h) { hashes[i] = h; }},
                    options, on_chunk);
  return hashes;
}

// Every test here runs once per copy method, durable or not.
class Copy : public ::testing::TestWithParam<std::pair<CopyMethod, bool>> {
 protected:
  CopyOptions Options() const {
    CopyOptions o;
    o.method = GetParam().first;
    o.durable = GetParam().second;
    o.chunk = 64 * 1024;  // several chunks per range in small files
    return o;
  }
};

// Three pairs, named RingDurable, Ring and KernelDurable; kKernel with durability off is not run.
INSTANTIATE_TEST_SUITE_P(Methods, Copy,
                         ::testing::Values(std::pair{CopyMethod::kRing, true},
                                           std::pair{CopyMethod::kRing, false},
                                           std::pair{CopyMethod::kKernel, true}),
                         [](const auto& info) {
                           return std::string(info.param.first == CopyMethod::kRing ? "Ring"
                                                                                     : "Kernel") +
                                  (info.param.second ? "Durable" : "");
                         });

TEST_P(Copy, CopiesAndHashesEveryRange) {
  TestDir dir;
  const std::int64_t chunk = 64 * 1024;
  const std::string data = Pattern(3 * chunk + 17);
  WriteFile(dir.Path("src"), data);
  std::filesystem::create_directory(dir.Path("out"));
  const os::Folder out = os::Folder::Open(dir.Path("out"));
  // The source is 196625 bytes. {65535, 2} straddles a chunk boundary of the source, {1, 196624}
  // starts unaligned and ends exactly at the end of the file, and {7, 0} must still create an
  // empty file and give the hash of no bytes.
  const std::vector<std::pair<std::int64_t, std::int64_t>> ranges = {
      {0, 1}, {5, 100}, {chunk - 1, 2}, {1, 3 * chunk + 16}, {0, 3 * chunk + 17}, {7, 0}};
  const auto hashes = CopyPieces(dir.Path("src"), out, ranges, Options());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const std::string expected = data.substr(static_cast<std::size_t>(ranges[i].first),
                                             static_cast<std::size_t>(ranges[i].second));
    EXPECT_EQ(ReadFile(dir.Path("out/" + std::to_string(i))), expected) << i;
    EXPECT_EQ(hashes[i], velmo::HashOf(expected)) << i;
  }
}

TEST_P(Copy, ASourceShorterThanItsRangeHasChanged) {
  TestDir dir;
  WriteFile(dir.Path("src"), "12345");
  const os::Folder out = os::Folder::Open(dir.Path());
  try {
    // The range asks for bytes 2 to 11 of a five-byte file, so only three can be read before the
    // source ends.
    CopyPieces(dir.Path("src"), out, {{2, 10}}, Options());
    ADD_FAILURE() << "no failure";
  } catch (const velmo::ProblemError& e) {
    EXPECT_EQ(e.problem().code, velmo::ProblemCode::kSourceChanged);
    EXPECT_EQ(e.problem().path, dir.Path("src"));
  }
}

TEST_P(Copy, HashesAsXxh128sumDoesReportsDurableBytesAndStopsWhenAsked) {
  TestDir dir;
  WriteFile(dir.Path("abc"), "abc");
  WriteFile(dir.Path("src"), Pattern(3 << 20));
  std::filesystem::create_directory(dir.Path("a"));
  std::filesystem::create_directory(dir.Path("b"));
  std::int64_t last_written = 0, last_durable = 0;
  // What `xxh128sum` prints for a file holding "abc".
  EXPECT_EQ(CopyPieces(dir.Path("abc"), os::Folder::Open(dir.Path("a")), {{0, 3}}, Options(),
                       [&](std::int64_t written, std::int64_t durable) {
                         EXPECT_LE(durable, written);
                         last_written = written;
                         last_durable = durable;
                         return true;
                       })[0]
                .Hex(),
            "06b05ab6733a618578af5f94892f3950");
  // Done means on the device: the last report says so.
  EXPECT_EQ(last_written, 3);
  // This is expected with durability off as well, so there too the last report must give 3 for
  // both numbers.
  EXPECT_EQ(last_durable, 3);
  int calls = 0;
  EXPECT_THROW(CopyPieces(dir.Path("src"), os::Folder::Open(dir.Path("b")), {{0, 3 << 20}},
                          Options(),
                          [&](std::int64_t, std::int64_t) {
                            ++calls;
                            return false;
                          }),
               velmo::StopRequested);
  // The 3 MiB range makes 48 chunks of 64 KiB, so a single call shows that the first false ends
  // the copy and that nothing is reported afterwards.
  EXPECT_EQ(calls, 1);
}

TEST(Hash128, ReadsBackWhatItWrites) {
  const velmo::Hash128 h{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
  EXPECT_EQ(h.Hex(), "0123456789abcdeffedcba9876543210");
  EXPECT_EQ(velmo::Hash128::FromHex(h.Hex()), h);
  EXPECT_EQ(velmo::Hash128::FromHex("0123456789ABCDEFFEDCBA9876543210"), h);
  // In turn: empty, too short, a non-hex last digit among 32, and 33 digits.
  for (const char* bad :
       {"", "0123", "0123456789abcdeffedcba987654321g", "0123456789abcdeffedcba98765432100"})
    EXPECT_FALSE(velmo::Hash128::FromHex(bad)) << bad;
}

}  // namespace
