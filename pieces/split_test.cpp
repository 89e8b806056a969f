/*
 * Exercises splitting from the outside: a test writes a source into its own TestDir, calls Split
 * with a size text and a folder choice, then checks the recorded message boxes and what is on
 * disk. MessageBoxRecorder stands in for the user, so it both captures the texts and supplies the
 * answer to a question. The third field of the request says whether the folder name is used; when
 * it is false the pieces go beside the source. The last test calls PlanSplit directly, since it
 * needs exact byte sizes and the refusal itself. Expected texts are compared literally, so
 * rewording a message means changing it here too.
 */
#include "split.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "flows.h"
#include "message_box_recorder.h"
#include "piece_set.h"
#include "system.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using velmo::MessageBoxRecorder;
using velmo::MessageBoxRequest;
using velmo::testing::FsPath;
using velmo::testing::NameOf;
using velmo::testing::PathText;
using velmo::testing::Pattern;
using velmo::testing::ReadFile;
using velmo::testing::Split;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;

// Expected when the size, after rounding, reaches the file's length, and also for a number too big
// to hold, such as 1E400.
const char kTooLarge[] = "Размер куска должен быть меньше размера файла!";
// The refusal says first what it has always said, then the least size that fits.
const char kTooManyFor2[] =
    "Не может быть более 999 кусков!\nКусок для этого файла должен быть не меньше 2 байт.";
// 1999 bytes in pieces of 2 would make 1000 pieces; 999 pieces of 2 hold only 1998, so the least
// size that fits is 3.
const char kTooManyFor3[] =
    "Не может быть более 999 кусков!\nКусок для этого файла должен быть не меньше 3 байт.";
// Covers text with no number in it as well as values that round to zero or are negative.
const char kNotPositive[] = "Размер куска должен быть больше нуля!";
// Expected for a source of length 0 even though a size of 1 is also not smaller than the file:
// emptiness is reported first.
const char kEmpty[] = "Файл пуст: делить нечего!";

// Builds the whole request, so that comparing with it checks the title and the icon along with the
// text.
MessageBoxRequest Error(const std::string& text) { return {text, "Error", velmo::kIconError, 0}; }
// The source appears as the full path given to Split, and the count is of pieces only, without the
// info file and the record.
MessageBoxRequest Done(const std::string& source, int count) {
  return {"Работа завершена! Из файла " + source + " было создано " + std::to_string(count) +
              " кусков!",
          "Готово!", velmo::kIconInformation, 0};
}

// Sorted because directory iteration has no fixed order. Subfolders and dot names are listed too,
// so a staging folder left behind shows up in a comparison; the contents of subfolders do not.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(FsPath(folder))) names.push_back(NameOf(e.path()));
  std::sort(names.begin(), names.end());
  return names;
}

// Reads only the wanted bytes, so a piece of many megabytes need not be loaded. A short read
// leaves NULs at the end of the result, which then fails to match the expected text.
std::string ReadAt(const std::string& path, std::int64_t offset, std::size_t n) {
  std::ifstream in(FsPath(path), std::ios::binary);
  in.seekg(offset);
  std::string s(n, '\0');
  in.read(s.data(), static_cast<std::streamsize>(n));
  return s;
}

// Adds one for each entry whose extension is .div, whatever the rest of its name, so a piece
// numbered beyond the expected count is noticed.
std::size_t DivFiles(const std::string& folder) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(FsPath(folder))) n += e.path().extension() == ".div";
  return n;
}

// Pads to three digits: 7 gives 007.div and 999 gives 999.div.
std::string Piece(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "%03d.div", k);
  return name;
}

// The size is read from the front of the text (" 3 abc" is 3, "&H3" is hexadecimal, "1K" is 1024)
// and halves round to the even number: 2.5 gives 2, 3.5 gives 4, and 0.5 gives 0, which is
// refused. The last piece takes the remainder, so 10 bytes at 3 make 3, 3, 3 and 1.
TEST(Split, CutsTheSourceIntoPiecesOrRefusesBeforeWritingAnything) {
  const struct {
    std::size_t length;
    const char* size_text;
    std::vector<std::size_t> pieces;  // empty: refused
    const char* refusal;              // nullptr: completed
  } cases[] = {
      {10, "3", {3, 3, 3, 1}, nullptr},
      {9, "3", {3, 3, 3}, nullptr},
      {5, "2", {2, 2, 1}, nullptr},
      {3, "1", {1, 1, 1}, nullptr},
      {10, "2.5", {2, 2, 2, 2, 2}, nullptr},
      {10, "3.5", {4, 4, 2}, nullptr},
      {100, "99.4", {99, 1}, nullptr},
      {10, "0.6", std::vector<std::size_t>(10, 1), nullptr},
      {10, "&H3", {3, 3, 3, 1}, nullptr},
      {10, " 3 abc", {3, 3, 3, 1}, nullptr},
      {999, "1", std::vector<std::size_t>(999, 1), nullptr},
      {3000, "1K", {1024, 1024, 952}, nullptr},
      {10, "10", {}, kTooLarge},
      {10, "20", {}, kTooLarge},
      {10, "1E1", {}, kTooLarge},
      {10, "1E400", {}, kTooLarge},
      // Rounds to the whole length: a single piece, which no join would take.
      {100, "99.5", {}, kTooLarge},
      {100, "99.6", {}, kTooLarge},
      {0, "1", {}, kEmpty},
      {1000, "1", {}, kTooManyFor2},
      {1999, "2", {}, kTooManyFor3},
      {10, "", {}, kNotPositive},
      {10, "abc", {}, kNotPositive},
      {10, "0", {}, kNotPositive},
      {10, "-5", {}, kNotPositive},
      {10, "0.4", {}, kNotPositive},
      {10, "0.5", {}, kNotPositive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.length << " size \"" << c.size_text << '"');
    TestDir dir;
    const std::string source = dir.Path("data.bin");
    const std::string data = Pattern(c.length);
    WriteFile(source, data);
    MessageBoxRecorder boxes;
    const bool done = Split({source, c.size_text, true, "out"}, boxes);

    EXPECT_EQ(done, c.refusal == nullptr);
    // One box on either path: the refusal or the completion. It has to be an ASSERT because the
    // next check indexes the list.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0],
              c.refusal ? Error(c.refusal) : Done(source, static_cast<int>(c.pieces.size())));
    EXPECT_EQ(ReadFile(source), data);
    const std::string out = dir.Path("out");
    if (c.refusal) {
      // The folder "out" must be absent too, so a refusal has to come before the pieces folder is
      // created.
      EXPECT_THAT(Names(dir.Path()), ElementsAre("data.bin"));
      continue;
    }
    EXPECT_EQ(ReadFile(out + velmo::kSep + "fileinfo.inf"), "data.bin\r\n");
    // The loop below looks only at the expected numbers; this count catches a surplus piece.
    EXPECT_EQ(DivFiles(out), c.pieces.size());
    std::string joined;
    for (std::size_t k = 1; k <= c.pieces.size(); ++k) {
      const std::string piece = ReadFile(out + velmo::kSep + Piece(static_cast<int>(k)));
      EXPECT_EQ(piece.size(), c.pieces[k - 1]) << Piece(static_cast<int>(k));
      joined += piece;
    }
    // Right sizes could still hide bytes out of order, so the pieces are joined in number order
    // and compared with the source.
    EXPECT_EQ(joined, data);
  }
}

// The folder name may be ignored, new, several levels deep or already present. Non-ASCII names are
// used for both the source and a folder, so path conversion is covered as well.
TEST(Split, PlacesPiecesInTheChosenFolder) {
  const struct {
    bool named;
    std::string folder_name;
    std::string pieces_at;  // relative to the source's folder
  } cases[] = {
      {false, "ignored", ""},
      {true, "out", "out"},
      {true, std::string("a") + velmo::kSep + "b" + velmo::kSep + "c", "a/b/c"},
      {true, "есть", "есть"},  // already there, used as it is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder_name);
    TestDir dir;
    // Made in every case, not only the one that splits into it, so keep.txt can be checked at the
    // end of each.
    fs::create_directory(FsPath(dir.Path("есть")));
    WriteFile(dir.Path("есть") + velmo::kSep + "keep.txt", "keep");
    const std::string source = dir.Path("видео.avi");
    WriteFile(source, "0123456789");
    MessageBoxRecorder boxes;
    EXPECT_TRUE(Split({source, "4", c.named, c.folder_name}, boxes));
    const std::string at = c.pieces_at.empty() ? dir.Path() : dir.Path(c.pieces_at);
    EXPECT_EQ(ReadFile(at + velmo::kSep + "fileinfo.inf"), "видео.avi\r\n");
    // 10 bytes at 4 make three pieces: 4, 4 and 2 bytes.
    EXPECT_EQ(ReadFile(at + velmo::kSep + "001.div") + ReadFile(at + velmo::kSep + "002.div") +
                  ReadFile(at + velmo::kSep + "003.div"),
              "0123456789");
    EXPECT_EQ(ReadFile(dir.Path("есть") + velmo::kSep + "keep.txt"), "keep");
  }
}

// Checks the record twice: with Velmo's own reader and hash, then with the ordinary xxh128sum
// tool, which proves the file format as well as the hashes.
TEST(Split, WritesARecordThatChecksTheSetWithoutVelmo) {
  TestDir dir;
  const std::string source = dir.Path("фильм.avi");
  WriteFile(source, Pattern(3500));
  MessageBoxRecorder boxes;
  ASSERT_TRUE(Split({source, "1000", true, "out"}, boxes));
  const auto record = velmo::ReadRecord(velmo::os::Folder::Open(dir.Path("out")));
  // 3500 bytes at 1000 make four pieces, and the info file is the fifth entry. The record does not
  // list itself.
  ASSERT_TRUE(record);
  // Every piece, then the info file it belongs with.
  ASSERT_EQ(record->size(), 5u);
  EXPECT_EQ(record->back().name, "fileinfo.inf");
  for (const velmo::RecordEntry& e : *record)
    EXPECT_EQ(velmo::HashOf(ReadFile(dir.Path("out/" + e.name))), e.hash) << e.name;
  // Without the tool only the outside check is skipped; the expectations above have already run.
  if (std::system("command -v xxh128sum >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "xxh128sum is not installed (Debian package xxhash)";
  // The names in the record are relative to the pieces folder, so the tool has to run from inside
  // it. A zero result means that every listed file matched.
  EXPECT_EQ(
      std::system(("cd '" + dir.Path("out") + "' && xxh128sum --quiet -c fileinfo.xxh128").c_str()),
      0);
}

// An empty name is an error only when a named folder is asked for; with the flag false it simply
// means beside the source.
TEST(Split, RefusesAnEmptyFolderNameBeforeWritingAnything) {
  TestDir dir;
  WriteFile(dir.Path("data.bin"), "0123456789");
  MessageBoxRecorder boxes;
  EXPECT_FALSE(Split({dir.Path("data.bin"), "3", true, ""}, boxes));
  EXPECT_THAT(boxes.shown, ElementsAre(Error("Не указано имя каталога для кусков!")));
  EXPECT_THAT(Names(dir.Path()), ElementsAre("data.bin"));
}

// 10 bytes at 3 make 001.div to 004.div and fileinfo.inf, and in each case one of these is the
// source: by its own name, through another spelling of its folder, or through a hard link.
// Comparing path texts would miss the last two kinds.
TEST(Split, NeverWritesOverItsOwnSource) {
  const struct {
    const char* source;       // inside the test folder
    std::string folder_name;  // "" for beside the source
    const char* link;         // a hard link of the source, or nullptr
  } cases[] = {
      {"fileinfo.inf", "", nullptr},
      {"003.div", "", nullptr},
      {"real/003.div", std::string("..") + velmo::kSep + "real", nullptr},  // the same folder
                                                                            // by another path
      {"data.bin", "out", "out/fileinfo.inf"},
      {"data.bin", "out", "out/002.div"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    TestDir dir;
    fs::create_directories(FsPath(dir.Path("real")));
    fs::create_directories(FsPath(dir.Path("out")));
    const std::string source = dir.Path(c.source);
    WriteFile(source, "0123456789");
    if (c.link) fs::create_hard_link(FsPath(source), FsPath(dir.Path(c.link)));
    // The source's own folder is compared before and after, so a partial write beside the source
    // is caught as well as damage to it.
    const std::string folder = PathText(FsPath(source).parent_path());
    const auto before = Names(folder);
    MessageBoxRecorder boxes;
    // An empty folder name in the table turns the flag off, which selects the source's own folder.
    EXPECT_FALSE(Split({source, "3", !c.folder_name.empty(), c.folder_name}, boxes));
    EXPECT_THAT(boxes.shown, ElementsAre(Error("Куски нельзя записать поверх делимого файла!")));
    EXPECT_EQ(ReadFile(source), "0123456789");
    EXPECT_EQ(Names(folder), before);
  }
}

// 10 bytes at 5 make only 001.div and 002.div, so 005.div is not a name this split writes and the
// request is allowed. Nor may the cleanup of leftovers take the source for a piece of an earlier
// set.
TEST(Split, ASourceNamedLikeALaterPieceSurvivesASmallerSplitBesideIt) {
  TestDir dir;
  const std::string source = dir.Path("005.div");
  WriteFile(source, "0123456789");
  MessageBoxRecorder boxes;
  EXPECT_TRUE(Split({source, "5", false, ""}, boxes));
  EXPECT_EQ(ReadFile(source), "0123456789");
  EXPECT_THAT(Names(dir.Path()),
              ElementsAre("001.div", "002.div", "005.div", "fileinfo.inf", "fileinfo.xxh128"));
}

// The earlier set has 7 pieces (650 bytes at 100) and the new one has 4 (10 bytes at 3), so
// 005.div to 007.div are the leftovers. Which of them may be removed depends on the evidence that
// remains: the record, the info file alone, or neither.
TEST(Split, ReplacesAnEarlierSetAndRemovesOnlyItsOwnLeftovers) {
  const struct {
    const char* earlier;
    std::vector<std::string> stay;  // beside the new set's files and the user's own
  } cases[] = {
      // The record names the earlier pieces; 777.div and 009.div are the user's.
      {"with record", {"009.div", "777.div"}},
      // No record: the run above the new count up to the first gap (008.div is a folder).
      {"info only", {"009.div", "777.div"}},
      // No info file: the folder never held a set, so nothing is the earlier set's.
      {"pieces only", {"005.div", "006.div", "007.div", "009.div", "777.div"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.earlier);
    TestDir dir;
    const std::string out = dir.Path("out");
    const std::string earlier = dir.Path("earlier.bin");
    WriteFile(earlier, Pattern(650));
    MessageBoxRecorder boxes;
    ASSERT_TRUE(Split({earlier, "100", true, "out"}, boxes));
    const std::string kind = c.earlier;
    // "info only" loses just the record; "pieces only" loses the record here and the info file on
    // the next line.
    if (kind != "with record") fs::remove(FsPath(out + velmo::kSep + "fileinfo.xxh128"));
    if (kind == "pieces only") fs::remove(FsPath(out + velmo::kSep + "fileinfo.inf"));
    // The first six names resemble a piece or an old set's file but do not fit the three-digit
    // numbering from 001, so they stay in every case. 009.div and 777.div do fit it, and must
    // survive because they are not part of the earlier set.
    for (const char* other :
         {"000.div", "notes.div", "1000.div", "12.div", "a05.div", "006.txt", "009.div", "777.div"})
      WriteFile(out + velmo::kSep + other, "other");
    fs::create_directory(FsPath(out + velmo::kSep + "008.div"));
    // A hard link in the way keeps its other name's content.
    WriteFile(dir.Path("keep.txt"), "keep me");
    // The new 002.div has to replace this directory entry. Writing into the existing file instead
    // would change keep.txt through the shared link.
    fs::remove(FsPath(out + velmo::kSep + "002.div"));
    fs::create_hard_link(FsPath(dir.Path("keep.txt")), FsPath(out + velmo::kSep + "002.div"));

    const std::string source = dir.Path("data.bin");
    WriteFile(source, "0123456789");
    // The number of boxes is not checked, because replacing a set made from another file can ask a
    // question before the completion message.
    ASSERT_TRUE(Split({source, "3", true, "out"}, boxes));

    std::vector<std::string> expected = {
        "000.div",  "001.div", "002.div", "003.div",      "004.div",         "006.txt",  "008.div",
        "1000.div", "12.div",  "a05.div", "fileinfo.inf", "fileinfo.xxh128", "notes.div"};
    // The fixed list holds what is there in every case; the additions must be sorted in, since
    // Names returns sorted names.
    expected.insert(expected.end(), c.stay.begin(), c.stay.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(out), expected);
    EXPECT_EQ(ReadFile(out + velmo::kSep + "001.div"), "012");
    EXPECT_EQ(ReadFile(out + velmo::kSep + "002.div"), "345");
    EXPECT_EQ(ReadFile(out + velmo::kSep + "004.div"), "9");
    EXPECT_EQ(ReadFile(out + velmo::kSep + "fileinfo.inf"), "data.bin\r\n");
    EXPECT_EQ(ReadFile(dir.Path("keep.txt")), "keep me");
  }
}

// Each case puts a real obstacle in the way, such as a folder where a file has to go, and expects
// the message to name the path the user knows, not the one in the staging folder.
TEST(Split, ReportsFileSystemFailuresAndTakesBackWhatItWrote) {
  const struct {
    const char* what;
    const char* source;  // relative to the test folder
    const char* folder;  // made there as a folder first, or nullptr
    const char* file;    // made there as a file first, or nullptr
    const char* failed;  // the path the message names
  } cases[] = {
      {"source missing", "absent.bin", nullptr, nullptr, "absent.bin"},
      {"source is a folder", "sub", "sub", nullptr, "sub"},
      {"pieces folder blocked by a file", "data.bin", nullptr, "out", "out"},
      {"info file not writable", "data.bin", "out/fileinfo.inf", nullptr, "out/fileinfo.inf"},
      {"a piece not writable", "data.bin", "out/003.div", nullptr, "out/003.div"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    const std::string source = dir.Path(c.source);
    // The other two sources are left alone on purpose: one must be missing and the other is
    // created as a folder on the next line.
    if (std::string(c.source) == "data.bin") WriteFile(source, "0123456789");
    if (c.folder) fs::create_directories(FsPath(dir.Path(c.folder)));
    if (c.file) WriteFile(dir.Path(c.file), "a file");
    const auto before = Names(dir.Path());

    MessageBoxRecorder boxes;
    EXPECT_FALSE(Split({source, "3", true, "out"}, boxes));
    ASSERT_EQ(boxes.shown.size(), 1u);
    // Only the beginning is compared, as the reason that follows comes from the system and its
    // wording varies.
    EXPECT_THAT(boxes.shown[0].text,
                StartsWith("Не удалось разбить файл.\n" + dir.Path(c.failed) + "\n"));
    EXPECT_EQ(boxes.shown[0].title, "Error");
    EXPECT_EQ(boxes.shown[0].icon, velmo::kIconError);
    EXPECT_EQ(Names(dir.Path()), before);
    // Names does not look into subfolders, so "out" is examined separately: just the obstacle
    // itself may remain there.
    if (c.folder && std::string(c.folder).starts_with("out/")) {
      EXPECT_THAT(Names(dir.Path("out")), ElementsAre(NameOf(c.folder)));
    }
  }
}

// Uses a real write failure under a file size limit. The body reports through its return value,
// where 1, 2 and 3 tell which check failed and 0 means that all held.
TEST(Split, AFullDiskMidwayIsReportedAndLeavesNoPieces) {
  if (!velmo::testing::HasFork()) GTEST_SKIP() << velmo::testing::kNoFork;
  TestDir dir;
  const std::string source = dir.Path("data.bin");
  const std::string data = Pattern(20000);
  WriteFile(source, data);
  // Pieces of 5000 bytes, files limited to 4096: the first piece's write fails for real.
  const int result = velmo::testing::RunWithFileSizeLimit(4096, [&] {
    MessageBoxRecorder boxes;
    if (Split({source, "5000", true, "out"}, boxes)) return 1;
    if (boxes.shown.size() != 1) return 2;
    // rfind with position 0 can match only at the start, so this is a prefix test. The path is
    // that of the final piece, although the write goes to the staging folder.
    if (boxes.shown[0].text.rfind(
            "Не удалось разбить файл.\n" + dir.Path("out") + velmo::kSep + "001.div\n", 0) != 0)
      return 3;
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFile(source), data);
  // "out" did not exist before the split, so it has to be gone as well as the pieces.
  EXPECT_THAT(Names(dir.Path()), ElementsAre("data.bin"));
}

// 64-bit lengths and offsets: a source past 2 GiB (sparse, so cheap to make).
TEST(Split, ASourceBeyondTwoGibSplitsCorrectly) {
  // Memory-backed where there is one: writing 2 GiB to this disk takes many seconds.
  std::unique_ptr<TestDir> made;
  std::error_code ec;
  // The error code overload keeps a missing or unreadable /dev/shm from throwing; a failure to
  // create the folder there is caught below and falls back to the usual place.
  if (velmo::kSep == '/' && fs::is_directory("/dev/shm", ec)) {
    try {
      made = std::make_unique<TestDir>("/dev/shm");
    } catch (const std::exception&) {
    }
  }
  if (!made) made = std::make_unique<TestDir>();
  const TestDir& dir = *made;
  const std::int64_t length = (std::int64_t{1} << 31) + 100;
  // The source is sparse but its pieces may take their full size, so room for the whole length
  // plus 1 GiB is required.
  if (velmo::os::Folder::Open(dir.Path()).FreeBytes() < length + (std::int64_t{1} << 30))
    GTEST_SKIP() << "not enough free disk space";
  const std::string source = dir.Path("big.bin");
  {
    std::fstream f(FsPath(source), std::ios::binary | std::ios::out | std::ios::trunc);
    // Seeking past the end leaves a hole that reads as zeros. The inner block closes the stream,
    // so everything is written out before the size is checked and the split starts.
    f.seekp(length - 4);
    f.write("tail", 4);
    f.seekp((std::int64_t{1} << 31) - 2);
    f.write("MID!", 4);  // straddles 2^31
  }
  ASSERT_EQ(fs::file_size(FsPath(source)), static_cast<std::uintmax_t>(length));

  MessageBoxRecorder boxes;
  // 2147483748 bytes at 1E9 make two full pieces and a last one of 147483748 bytes.
  ASSERT_TRUE(Split({source, "1E9", true, "out"}, boxes)) << boxes.shown.at(0).text;
  EXPECT_EQ(boxes.shown.at(0), Done(source, 3));
  EXPECT_EQ(fs::file_size(FsPath(dir.Path("out/001.div"))), 1000000000u);
  EXPECT_EQ(fs::file_size(FsPath(dir.Path("out/002.div"))), 1000000000u);
  const std::string last = dir.Path("out/003.div");
  ASSERT_EQ(fs::file_size(FsPath(last)), static_cast<std::uintmax_t>(length - 2000000000));
  EXPECT_EQ(ReadAt(last, length - 4 - 2000000000, 4), "tail");
  // The marker starts at 2147483646 in the source, which is 147483646 in the third piece. An
  // offset cut to 32 bits would put other bytes there.
  EXPECT_EQ(ReadAt(last, (std::int64_t{1} << 31) - 2 - 2000000000, 4), "MID!");

  // Far too many pieces is refused as such, not mistaken for a too-large piece size.
  fs::remove_all(FsPath(dir.Path("out")));
  MessageBoxRecorder boxes2;
  // 1000 bytes a piece would need 2147484 pieces, a count far above the limit.
  EXPECT_FALSE(Split({source, "1000", true, "out"}, boxes2));
  ASSERT_EQ(boxes2.shown.size(), 1u);
  EXPECT_THAT(boxes2.shown[0].text, ::testing::StartsWith("Не может быть более 999 кусков!\n"));
  EXPECT_EQ(boxes2.shown[0].title, "Error");
}

}  // namespace

namespace {

// The info file holds the source's name as one line, so a name containing CR or LF could not be
// read back whole. Systems that forbid such names skip the test.
TEST(Split, ANameThatCannotBeOneLineOfTheInfoFileIsRefusedBeforeWritingAnything) {
  if (!velmo::os::IsValidFileName("a\rb")) GTEST_SKIP() << "no file name here holds a line break";
  for (const char* name : {"два\nстроки.txt", "a\rb"}) {
    TestDir dir;
    WriteFile(dir.Path(name), "0123456789");
    MessageBoxRecorder boxes;
    EXPECT_FALSE(Split({dir.Path(name), "3", true, "out"}, boxes));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_THAT(boxes.shown[0].text, StartsWith("Не удалось разбить файл.\n" + dir.Path(name)));
    EXPECT_THAT(boxes.shown[0].text, HasSubstr("перевод строки"));
    EXPECT_EQ(Names(dir.Path()).size(), 1u);
  }
}

// Declining must leave the earlier set exactly as it was, and accepting must complete the split.
// The question defaults to No, so confirming it without thought does not delete a set.
TEST(Split, AFolderHoldingAnotherFilesSetIsReplacedOnlyWhenTheUserSaysSo) {
  for (const int answer : {velmo::kAnswerNo, velmo::kAnswerYes}) {
    TestDir dir;
    WriteFile(dir.Path("first.bin"), "0123456789");
    MessageBoxRecorder boxes;
    ASSERT_TRUE(Split({dir.Path("first.bin"), "3", true, "out"}, boxes));
    const auto before = velmo::testing::Snapshot(dir.Path("out"));
    WriteFile(dir.Path("second.bin"), "abcdef");
    // Drops the first split's completion message, so that the question is the first box in the
    // list.
    boxes.shown.clear();
    boxes.answer = answer;
    EXPECT_EQ(Split({dir.Path("second.bin"), "3", true, "out"}, boxes),
              answer == velmo::kAnswerYes);
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown[0].text, "В каталоге " + dir.Path("out") + velmo::kSep +
                                       " лежат куски другого файла: «first.bin». Заменить их "
                                       "новыми? Прежний набор будет удалён.");
    EXPECT_TRUE(boxes.shown[0].default_no);
    if (answer == velmo::kAnswerNo) {
      EXPECT_EQ(velmo::testing::Snapshot(dir.Path("out")), before);
    } else {
      EXPECT_EQ(ReadFile(dir.Path("out/fileinfo.inf")), "second.bin\r\n");
    }
    // The same file again replaces its own set without a question.
    boxes.shown.clear();
    EXPECT_TRUE(Split({dir.Path("first.bin"), "5", true, "out2"}, boxes));
    EXPECT_TRUE(Split({dir.Path("first.bin"), "4", true, "out2"}, boxes));
    // Two completion messages and nothing else. In the pass where the answer is No, a question
    // would also have made the second split fail.
    EXPECT_EQ(boxes.shown.size(), 2u);
  }
}

// One pass overwrites 7 bytes at offset 10 and keeps the length; the other appends 7 bytes at the
// end. A check of the size alone would miss the first.
TEST(Split, AChangeOfTheSourceWhileItIsReadFailsTheSplitAndLeavesNothing) {
  for (const bool grow : {false, true}) {
    TestDir dir;
    const std::string source = dir.Path("data.bin");
    WriteFile(source, Pattern(3 << 20));
    MessageBoxRecorder boxes;
    bool changed = false;
    EXPECT_FALSE(Split({source, "1M", true, "out"}, boxes, [&](std::int64_t done, std::int64_t) {
      // The change is made once, from the progress callback, after some data has been read, so it
      // falls between the start and the end of the copy.
      if (!changed && done > 0) {
        changed = true;
        // Opened for both reading and writing because output mode alone would truncate the source.
        std::fstream f(FsPath(source), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(grow ? (3 << 20) : 10);
        f.write("changed", 7);
      }
      return true;
    }));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text,
              "Не удалось разбить файл.\n" + source + "\nфайл изменился, пока его читали");
    EXPECT_THAT(Names(dir.Path()), ElementsAre("data.bin"));
  }
}

// A working name is not enough to make something ours: a folder is cleaned up only when its
// journal says so. The second split matters because it starts in a folder that has already been
// used and clears away the first set.
TEST(Split, FilesAndFoldersThatMerelyCarryOurWorkingNamesSurvive) {
  TestDir dir;
  const std::string source = dir.Path(".velmo-notes.part");
  WriteFile(source, "0123456789");
  fs::create_directory(FsPath(dir.Path(".velmo-split-backup")));
  WriteFile(dir.Path(".velmo-split-backup/001.div"), "backup");
  fs::create_directory(FsPath(dir.Path(".velmo-join-x")));
  MessageBoxRecorder boxes;
  ASSERT_TRUE(Split({source, "3", false, ""}, boxes));
  ASSERT_TRUE(Split({source, "4", false, ""}, boxes));
  EXPECT_EQ(ReadFile(source), "0123456789");
  EXPECT_EQ(ReadFile(dir.Path(".velmo-split-backup/001.div")), "backup");
  EXPECT_TRUE(fs::is_directory(FsPath(dir.Path(".velmo-join-x"))));
}

}  // namespace

namespace {

// Too many pieces: the least size that fits the file, in the size box's units (rounded up, so
// that typed in it still fits) and in bytes. The sources are sparse: nothing is read.
TEST(Split, TooManyPiecesNamesTheLeastSizeThatFits) {
  // The least size is the length divided by 999, rounded up: 2147483648 / 999 is about 2149633.3,
  // hence 2149634. The box text is rounded up to a tenth: 5374084 bytes are about 5.125 MB, and
  // 5.1 would be too small, so it reads 5.2.
  const struct {
    std::int64_t length;
    std::int64_t least;
    const char* box;  // as the size box takes it
  } cases[] = {
      {std::int64_t{2} << 30, 2149634, "2,1МБ"},  // 2 GiB at the start size 1340000
      {std::int64_t{5} << 30, 5374084, "5,2МБ"},
      {(std::int64_t{3} << 40) + 5, 3301836721, "3,1ГБ"},  // 3 TiB and 5 bytes
      {10 << 20, 10497, "10,3КБ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    TestDir dir;
    const std::string source = dir.Path("film.mkv");
    {
      std::ofstream out(FsPath(source), std::ios::binary);
      // A single byte written at the last position gives the file its full length while almost
      // none of it is stored.
      out.seekp(c.length - 1);
      out.put('x');
    }
    velmo::SplitRequest request;
    request.source = source;
    // One byte below the least size is the hardest case to refuse: it needs just one piece too
    // many.
    request.piece_size = c.least - 1;
    request.pieces_folder = dir.Path("out");
    const velmo::Planned<velmo::SplitJob> refused = velmo::PlanSplit(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(velmo::MessageFor(velmo::Action::kSplit, refused.problem()),
              Error("Не может быть более 999 кусков!\nКусок для этого файла должен быть не "
                    "меньше " +
                    std::string(c.box) + " (" + std::to_string(c.least) + " байт)."));
    // Both sizes it names are taken.
    for (const std::int64_t size :
         {c.least, *velmo::ParseSize(c.box, velmo::SizeReading::kStrict).bytes}) {
      EXPECT_GE(size, c.least);
      request.piece_size = size;
      // The job goes out of scope at the end of each pass and releases the folder's lock, so the
      // next plan can take it.
      const velmo::Planned<velmo::SplitJob> job = velmo::PlanSplit(request);
      // A plan for such a huge file may be refused on other grounds, so only the refusal for too
      // many pieces counts as a failure.
      EXPECT_TRUE(job || job.problem().code != velmo::ProblemCode::kTooManyPieces) << size;
    }
    // None of the jobs is run, so not even the pieces folder may appear.
    EXPECT_THAT(Names(dir.Path()), ElementsAre("film.mkv"));
  }
}

}  // namespace
