#include "byte_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "fd.h"
#include "file_error.h"
#include "test_dir.h"

namespace {

using velmo::testing::Pattern;
using velmo::testing::ReadFile;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;

// An O_APPEND target makes the kernel copy refuse, which exercises the read/write loop.
void CopyCase(bool append_target, std::int64_t offset, std::int64_t length) {
  TestDir dir;
  const std::string data = Pattern(3 * velmo::kCopyChunk + 17);
  WriteFile(dir.Path("src"), data);
  velmo::UniqueFd in = velmo::OpenForReading(dir.Path("src"));
  const int flags = O_WRONLY | O_CREAT | (append_target ? O_APPEND : 0);
  velmo::UniqueFd out(::open(dir.Path("dst").c_str(), flags, 0644));
  ASSERT_GE(out.get(), 0);
  ASSERT_EQ(::write(out.get(), "head", 4), 4);
  velmo::CopyRange(in.get(), "src", offset, out.get(), "dst", length);
  out.Close("dst");
  EXPECT_EQ(ReadFile(dir.Path("dst")), "head" + data.substr(static_cast<std::size_t>(offset),
                                                            static_cast<std::size_t>(length)));
}

TEST(CopyRange, CopiesTheRangeAfterWhatTheTargetHolds) {
  const std::int64_t chunk = static_cast<std::int64_t>(velmo::kCopyChunk);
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

TEST(CopyRange, ASourceShorterThanAskedIsAFailure) {
  for (bool append : {false, true}) {
    TestDir dir;
    WriteFile(dir.Path("src"), "12345");
    velmo::UniqueFd in = velmo::OpenForReading(dir.Path("src"));
    velmo::UniqueFd out(
        ::open(dir.Path("dst").c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : 0), 0644));
    try {
      velmo::CopyRange(in.get(), "src", 2, out.get(), "dst", 10);
      ADD_FAILURE() << "no failure";
    } catch (const velmo::FileError& e) {
      EXPECT_EQ(e.path(), "src");
    }
  }
}

}  // namespace
