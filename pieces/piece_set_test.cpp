/*
 * Tests how a set's info file, checksum record, piece list and structure are read and judged. The
 * reading tests write real files into a TestDir, open it as a Folder and compare the parsed
 * result; the structure test passes names and sizes built in memory and uses the folder only for
 * its path. A missing info file or record must come back as nullopt, while a malformed one must
 * throw ProblemError with its code and the file's path. Cases sit in tables, and the offending
 * input is streamed into many of the messages.
 */
#include "piece_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "file_error.h"
#include "test_dir.h"

namespace {

using velmo::testing::ReadFile;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;
namespace os = velmo::os;

os::Folder Open(const TestDir& dir) { return os::Folder::Open(dir.Path()); }

TEST(InfoFile, HoldsOneLineEndingInCrLf) {
  EXPECT_EQ(velmo::InfoFileText("фильм.avi"), "фильм.avi\r\n");
}

TEST(InfoFile, ReadsTheFirstLineWithoutSpacesOrLineEnds) {
  // Only spaces are trimmed, at both ends, so the leading tab in the seventh case stays. An empty
  // file or a line of spaces gives an empty name and no failure.
  const struct {
    const char* content;
    const char* name;
  } cases[] = {
      {"movie.avi\r\n", "movie.avi"},
      {"movie.avi\n", "movie.avi"},
      {"movie.avi\r", "movie.avi"},
      {"movie.avi", "movie.avi"},
      {"  movie.avi  \r\n", "movie.avi"},
      {"movie.avi\r\n\r\n", "movie.avi"},
      {"\tname \r\n", "\tname"},
      {"", ""},
      {"   \r\n", ""},
  };
  for (const auto& c : cases) {
    TestDir dir;
    WriteFile(dir.Path("fileinfo.inf"), c.content);
    const auto info = velmo::ReadInfoFile(Open(dir));
    // ASSERT stops the test here, since the next lines dereference the optional.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->line, c.name) << c.content;
    // The raw content is kept beside the parsed line: for "  movie.avi  \r\n" line has 9
    // characters and bytes has 15.
    EXPECT_EQ(info->bytes, c.content);
  }
}

// An info file is outside input: one short line, or it is no info file; never read through a link.
TEST(InfoFile, AnythingButOneShortLineIsRefusedAtOnce) {
  // The last case is kMaxInfoFile + 2 bytes: a short first line does not excuse what follows it.
  const struct {
    const char* what;
    std::string content;
  } cases[] = {
      {"a second line", "movie.avi\r\nsecond\r\n"},
      {"an empty first line", "\r\nmovie.avi"},
      {"one byte too long", std::string(velmo::kMaxInfoFile + 1, 'a')},
      {"a long line after a short one", "a\n" + std::string(velmo::kMaxInfoFile, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    WriteFile(dir.Path("fileinfo.inf"), c.content);
    try {
      velmo::ReadInfoFile(Open(dir));
      // Reached only if the read returns; an exception of another type leaves the try block and
      // fails the test too.
      ADD_FAILURE() << "read";
    } catch (const velmo::ProblemError& e) {
      EXPECT_EQ(e.problem().code, velmo::ProblemCode::kBadInfoFile);
      EXPECT_EQ(e.problem().path, dir.Path("fileinfo.inf"));
    }
  }
  TestDir dir;
  // The link's target would be a good info file by itself, so only the link can cause the refusal.
  WriteFile(dir.Path("name.txt"), "secret\r\n");
  std::error_code ec;
  std::filesystem::create_symlink(velmo::testing::FsPath(dir.Path("name.txt")),
                                  velmo::testing::FsPath(dir.Path("fileinfo.inf")), ec);
  // The table above has already run by now; only the link check is skipped.
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
  try {
    velmo::ReadInfoFile(Open(dir));
    ADD_FAILURE() << "read through a link";
  } catch (const velmo::FileError& e) {
    // A FileError, not a ProblemError: the open itself refuses the link, before any content is
    // judged.
    EXPECT_EQ(e.code(), velmo::ErrorCode::kLink);
  }
}

TEST(InfoFile, MissingIsNone) {
  TestDir dir;
  // Unlike an empty file, which gives an info file with an empty line.
  EXPECT_EQ(velmo::ReadInfoFile(Open(dir)), std::nullopt);
}

TEST(ListDivFiles, TakesEveryDivFileInNameOrderAndNothingElse) {
  TestDir dir;
  // Written out of order, so a listing in creation order would fail. "div" has no dot and
  // "003.div.bak" ends in something else.
  for (const char* name : {"002.div", "001.div", "notes.div", "010.div", "fileinfo.inf", "a.txt",
                           "x.DIV", "div", "003.div.bak"})
    WriteFile(dir.Path(name), "x");
  // The name matches but it is a folder, so the listing must look at the kind too.
  std::filesystem::create_directory(velmo::testing::FsPath(dir.Path("004.div")));
  std::vector<std::string> expected = {"001.div", "002.div", "010.div", "notes.div"};
  // Where names are compared without regard to case (Windows), "*.div" takes ".DIV" too.
  if (velmo::os::SameName("x.DIV", "x.div")) expected.push_back("x.DIV");
  EXPECT_THAT(velmo::ListDivFiles(Open(dir)), ::testing::ElementsAreArray(expected));
}

TEST(Record, IsWrittenAsXxh128sumWritesItAndReadBack) {
  TestDir dir;
  WriteFile(dir.Path("001.div"), "abc");
  WriteFile(dir.Path("002.div"), "");
  // Fixed digests pin the hash itself; comparing HashOf only with its own output would miss a
  // changed algorithm.
  const velmo::Hash128 abc = *velmo::Hash128::FromHex("06b05ab6733a618578af5f94892f3950");
  const velmo::Hash128 empty = *velmo::Hash128::FromHex("99aa06d3014798d86001c324468d497f");
  EXPECT_EQ(velmo::HashOf("abc"), abc);
  EXPECT_EQ(velmo::HashOf(""), empty);
  const std::vector<velmo::RecordEntry> entries = {{"001.div", abc}, {"002.div", empty}};
  WriteFile(dir.Path("fileinfo.xxh128"), velmo::RecordText(entries));
  EXPECT_EQ(ReadFile(dir.Path("fileinfo.xxh128")),
            "06b05ab6733a618578af5f94892f3950  001.div\n"
            "99aa06d3014798d86001c324468d497f  002.div\n");
  EXPECT_EQ(velmo::ReadRecord(Open(dir)), entries);
  // The set checks without Velmo, where the tool is installed.
  if (std::system("command -v xxh128sum >/dev/null 2>&1") == 0) {
    // The record holds bare names, so the tool must run inside the folder; it exits with 0 only
    // when the hashes match.
    EXPECT_EQ(
        std::system(("cd '" + dir.Path() + "' && xxh128sum --quiet -c fileinfo.xxh128").c_str()),
        0);
  }
}

TEST(Record, ALineNotOfTheFormatIsAFailureAndNoRecordIsNone) {
  TestDir dir;
  EXPECT_EQ(velmo::ReadRecord(Open(dir)), std::nullopt);
  const std::string hash = "06b05ab6733a618578af5f94892f3950";
  // In order: no entry at all (twice), one space for two, no name, 31 digits, a path out of the
  // folder, then names with control characters.
  for (const std::string& bad :
       {std::string(""), std::string("\n\n"), hash + " 001.div\n", hash + "  \n",
        hash.substr(1) + "  001.div\n", hash + "  ../001.div\n",
        // Found by fuzzing: a name ending in CR (CR CR LF) read back as another name.
        hash + "  001.div\r\r\n", hash + "  001.div\rx.div\n", hash + "  0\x01.div\n"}) {
    WriteFile(dir.Path("fileinfo.xxh128"), bad);
    try {
      velmo::ReadRecord(Open(dir));
      ADD_FAILURE() << "no failure for " << bad;
    } catch (const velmo::ProblemError& e) {
      EXPECT_EQ(e.problem().code, velmo::ProblemCode::kBadRecord) << bad;
      EXPECT_EQ(e.problem().path, dir.Path("fileinfo.xxh128"));
    }
  }
  // What xxh128sum -c takes: binary mode, CR LF, empty lines, a byte-order mark.
  for (const std::string& good :
       {hash + " *001.div\r\n", hash + "  001.div\n\n", "\xEF\xBB\xBF" + hash + "  001.div\n",
        "\n" + hash + "  001.div"}) {
    WriteFile(dir.Path("fileinfo.xxh128"), good);
    const auto record = velmo::ReadRecord(Open(dir));
    ASSERT_TRUE(record) << good;
    ASSERT_EQ(record->size(), 1u) << good;
    EXPECT_EQ(record->at(0).name, "001.div");
  }
}

TEST(Structure, FindsTheFirstThingThatBreaksASet) {
  using P = std::vector<velmo::PieceFile>;
  // Every piece but the last must equal the first in size, and the last may be shorter but not
  // empty. So 5, 5, 2 is sound, while 5, 4, 4 breaks at the second piece. A gap is told by the
  // name that is absent: 001 and 003 give "002.div".
  const struct {
    P pieces;
    const char* path;  // nullptr: sound
  } cases[] = {
      {{{"001.div", 5}, {"002.div", 5}, {"003.div", 2}}, nullptr},
      {{{"001.div", 5}, {"002.div", 5}}, nullptr},
      {{{"001.div", 5}, {"003.div", 5}}, "002.div"},
      {{{"002.div", 5}, {"003.div", 5}}, "001.div"},
      {{{"001.div", 5}, {"002.div", 4}, {"003.div", 4}}, "002.div"},
      {{{"001.div", 5}, {"002.div", 6}}, "002.div"},
      {{{"001.div", 5}, {"002.div", 0}}, "002.div"},
      {{{"001.div", 5}, {"002.div", 5}, {"notes.div", 1}}, "notes.div"},
      // A stray name is told before the sizes it would make look wrong.
      {{{"001.div", 5}, {"002.div", 5}, {"003.div", 5}, {"004.div", 2}, {"zzz.div", 1}},
       "zzz.div"},
      {{{"001.div", 5}, {"002.div", 4}, {"a.div", 1}}, "a.div"},
      {{{"0001.div", 5}, {"002.div", 5}}, "0001.div"},
  };
  TestDir dir;
  for (const auto& c : cases) {
    const auto problem = velmo::CheckStructure(Open(dir), c.pieces);
    if (c.path == nullptr) {
      // The streamed path is evaluated only when the check fails, which is when there is a problem
      // to read it from.
      EXPECT_FALSE(problem) << problem->path;
    } else {
      ASSERT_TRUE(problem) << c.path;
      EXPECT_EQ(problem->path, dir.Path(c.path));
    }
  }
}

}  // namespace
