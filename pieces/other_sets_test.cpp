// Sets other tools make, as those tools make them where Debian has them (GNU split, cksfv,
// sha256sum, md5sum, par2) and by a small writer of the commander's .crc: joined to their name
// and bytes, or refused naming what is wrong, with nothing left behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "check_files.h"
#include "digests.h"
#include "flows.h"
#include "join.h"
#include "presenter.h"
#include "set_kinds.h"
#include "split.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using velmo::testing::FsPath;
using velmo::testing::Pattern;
using velmo::testing::ReadFile;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;

// 13288 bytes: three full pieces and a last one of 1000, so the sets here also cover a short final
// piece.
const std::string kData = Pattern(3 * 4096 + 1000);  // 4 pieces of 4096

// The shell's "command -v" exits with 0 when it finds the program; its output is thrown away.
bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs the command inside the folder and returns the status from std::system, 0 for success. A
// failed cd skips the command and gives a nonzero status. The folder stands in single quotes, so
// its path must contain none. Error output is dropped.
int Sh(const std::string& folder, const std::string& command) {
  return std::system(("cd '" + folder + "' && (" + command + ") 2>/dev/null").c_str());
}

std::string In(const std::string& folder, const std::string& name) {
  return folder + velmo::kSep + name;
}

// The pieces of kData as `name_of(k)` (from 1), in dir/set.
std::string WritePieces(const TestDir& dir, const std::function<std::string(int)>& name_of,
                        const std::string& data = kData) {
  // The offset moves by 4096 while the number counts from 1; substr clips the last piece to what
  // is left, 1000 bytes for kData.
  const std::string set = dir.Path("set");
  fs::create_directories(FsPath(set));
  for (std::size_t at = 0, k = 1; at < data.size(); at += 4096, ++k)
    WriteFile(In(set, name_of(static_cast<int>(k))), data.substr(at, 4096));
  return set;
}

// %03d is a minimum width: 4 gives ".004" and 1002 gives ".1002".
std::string Numbered(const std::string& base, int k) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", k);
  return base + "." + digits;
}

// Plans and runs a join into the folder "out", which is created first so that callers can list it
// even after a refusal. A problem found while planning is wrapped in a failed Outcome, so tests
// check refusals from planning and from running in the same way. An empty name leaves the request
// without one of its own.
velmo::Outcome Join(const std::string& path, const TestDir& dir, const std::string& name = {}) {
  fs::create_directories(FsPath(dir.Path("out")));
  velmo::JoinRequest request{path, dir.Path("out")};
  request.name = name;
  velmo::Planned<velmo::JoinJob> job = velmo::PlanJoin(request);
  if (!job) return {velmo::Action::kJoin, velmo::OutcomeKind::kFailed, {job.problem()}};
  job->ConfirmAll();
  return job->Run();
}

// Inverts the lowest bit of one byte. The size stays the same, so only a checksum can notice the
// damage. The offset must lie inside the file.
void Flip(const std::string& path, std::size_t at) {
  std::string b = ReadFile(path);
  b[at] ^= 1;
  WriteFile(path, b);
}

// Counts regular files directly in the folder; subfolders and what they hold do not count.
std::size_t FilesIn(const std::string& folder) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(FsPath(folder))) n += e.is_regular_file() ? 1 : 0;
  return n;
}

// One row of the table: make builds the set, harm then damages it, and name goes to Join. A row
// fills in either joined or refusal, and an empty joined is what makes the test expect a refusal.
struct Case {
  const char* what;
  const char* tool;  // needed on the system, or nullptr
  std::function<std::string(const TestDir&)> make;  // the set's folder
  std::function<void(const std::string& set)> harm;  // nothing for a sound set
  std::string name;                                  // --name
  std::string joined;   // the file it joins to; empty when refused
  std::string refusal;  // part of the message when refused
};

// The source lies beside the set folder, not in it, so split leaves nothing but pieces there. It
// is removed afterwards, so a join can take the bytes from the pieces only. The options go into
// the command unquoted; with none, split names its pieces xaa, xab and so on.
std::string GnuSplit(const TestDir& dir, const std::string& options) {
  WriteFile(dir.Path("src.bin"), kData);
  fs::create_directories(FsPath(dir.Path("set")));
  EXPECT_EQ(Sh(dir.Path("set"), "split -b 4096 " + options + " ../src.bin"), 0);
  fs::remove(FsPath(dir.Path("src.bin")));
  return dir.Path("set");
}

// The pattern ends in ".0*", so it takes the pieces .001 to .004 and not the .sfv being written
// beside them.
std::string NumberedWithSfv(const TestDir& dir) {
  const std::string set = WritePieces(dir, [](int k) { return Numbered("фильм.mkv", k); });
  EXPECT_EQ(Sh(set, "cksfv -q фильм.mkv.0* > фильм.sfv"), 0);
  return set;
}

// Builds numbered pieces with a .crc beside them. The size is a parameter so that a row can record
// a wrong one; a crc_text that is not empty replaces the generated text whole, and size is then
// unused.
std::string Commander(const TestDir& dir, std::int64_t size, const std::string& crc_text = {}) {
  const std::string set = WritePieces(dir, [](int k) { return Numbered("отчёт", k); });
  // DigestOf gives the CRC-32 as hexadecimal text, while CrcFileText takes a number, so it is
  // parsed in base 16.
  const auto crc = static_cast<std::uint32_t>(
      std::stoul(velmo::DigestOf(velmo::DigestKind::kCrc32, kData), nullptr, 16));
  WriteFile(In(set, "отчёт.crc"),
            crc_text.empty() ? velmo::CrcFileText("отчёт.pdf", size, crc) : crc_text);
  return set;
}

// Each row builds a set, may damage it, joins it and checks the outcome, the joined bytes and what
// is left in both folders. Refusals are matched by a part of the message, mostly the file at fault
// followed by the reason.
TEST(OtherSets, EachKindJoinsToItsNameAndBytesOrIsRefusedNamingWhatIsWrong) {
  const Case cases[] = {
      {"GNU split's, named", "split", [](const TestDir& d) { return GnuSplit(d, ""); }, {},
       "data.bin", "data.bin", {}},
      {"GNU split's, no name", "split", [](const TestDir& d) { return GnuSplit(d, ""); }, {}, {},
       {}, "не записано имя файла"},
      {"GNU split -d with SHA256SUMS", "sha256sum",
       [](const TestDir& d) {
         // With -d the pieces are x00 to x03, so "x0*" covers all four and leaves out SHA256SUMS
         // itself.
         const std::string set = GnuSplit(d, "-d");
         EXPECT_EQ(Sh(set, "sha256sum x0* > SHA256SUMS"), 0);
         return set;
       },
       {}, "data.bin", "data.bin", {}},
      {"GNU split -d, a piece damaged under SHA256SUMS", "sha256sum",
       [](const TestDir& d) {
         // The sums are taken while the pieces are still sound; the damage to x02 comes
         // afterwards, so the list disagrees with that one piece.
         const std::string set = GnuSplit(d, "-d");
         EXPECT_EQ(Sh(set, "sha256sum x0* > SHA256SUMS"), 0);
         return set;
       },
       [](const std::string& set) { Flip(In(set, "x02"), 7); }, "data.bin", {},
       "x02\nкусок повреждён: его контрольная сумма (SHA-256)"},
      {"numbered with an .sfv", "cksfv", NumberedWithSfv, {}, {}, "фильм.mkv", {}},
      {"numbered, a piece damaged under the .sfv", "cksfv", NumberedWithSfv,
       [](const std::string& set) { Flip(In(set, "фильм.mkv.003"), 0); }, {}, {},
       "фильм.mkv.003\nкусок повреждён: его контрольная сумма (CRC-32)"},
      {"numbered, a gap", "cksfv", NumberedWithSfv,
       [](const std::string& set) { fs::remove(FsPath(In(set, "фильм.mkv.002"))); }, {}, {},
       "фильм.mkv.002\nкусок не найден: номера кусков должны идти подряд"},
      {"numbered, the last piece gone but listed", "cksfv", NumberedWithSfv,
       [](const std::string& set) { fs::remove(FsPath(In(set, "фильм.mkv.004"))); }, {}, {},
       "фильм.mkv.004\nкусок не найден, а он записан в"},
      {"numbered, a short piece", nullptr,
       [](const TestDir& d) { return WritePieces(d, [](int k) { return Numbered("a.iso", k); }); },
       [](const std::string& set) { fs::resize_file(FsPath(In(set, "a.iso.002")), 100); }, {},
       {}, "a.iso.002\nразмер куска (100 байт) не такой, как у первого (4096 байт)"},
      {"a commander's", nullptr,
       [](const TestDir& d) { return Commander(d, static_cast<std::int64_t>(kData.size())); },
       {}, {}, "отчёт.pdf", {}},
      {"a commander's, its name in Windows-1251 only", nullptr,
       [](const TestDir& d) {
         // The text is written by hand because its name must be in single-byte Windows-1251. The 0
         // passed as the size has no effect here, since the text carries its own size= line.
         const std::string crc = velmo::DigestOf(velmo::DigestKind::kCrc32, kData);
         return Commander(d, 0,
                          "filename=\xee\xf2\xf7\xb8\xf2.pdf\r\nsize=" +
                              std::to_string(kData.size()) + "\r\ncrc32=" + crc + "\r\n");
       },
       {}, {}, "отчёт.pdf", {}},
      {"a commander's, a wrong size=", nullptr,
       [](const TestDir& d) { return Commander(d, static_cast<std::int64_t>(kData.size()) + 1); },
       {}, {}, {}, "отчёт.crc\nразмер файла здесь"},
      {"a commander's, a piece damaged", nullptr,
       [](const TestDir& d) { return Commander(d, static_cast<std::int64_t>(kData.size())); },
       [](const std::string& set) { Flip(In(set, "отчёт.002"), 9); }, {}, {},
       "не совпадает с контрольной суммой (CRC-32), записанной в"},
      {"an md5sum of the whole file", "md5sum",
       [](const TestDir& d) {
         // The digest covers the whole joined file and not its pieces, so the expected message
         // speaks of a mismatch without naming the damaged piece.
         const std::string set = WritePieces(d, [](int k) { return Numbered("b.tar", k); });
         WriteFile(In(set, "b.tar.md5"), velmo::DigestOf(velmo::DigestKind::kMd5, kData) + "  b.tar\n");
         return set;
       },
       [](const std::string& set) { Flip(In(set, "b.tar.001"), 1); }, {}, {},
       "не совпадает с контрольной суммой (MD5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A missing program skips its own rows only; rows that need no tool run everywhere.
    if (c.tool && !Have(c.tool)) continue;
    TestDir dir;
    const std::string set = c.make(dir);
    if (c.harm) c.harm(set);
    // Counted after the damage, so a piece that harm removed is not expected back. The same count
    // after the join shows that it neither added files to the set nor took any away.
    const std::size_t before = FilesIn(set);
    const velmo::Outcome outcome = Join(set, dir, c.name);
    if (!c.joined.empty()) {
      // ASSERT stops here on a failed join, since the checks that follow read the file it should
      // have made.
      ASSERT_TRUE(outcome.Done()) << velmo::MessageFor(outcome).text;
      EXPECT_EQ(outcome.path, dir.Path("out/" + c.joined));
      EXPECT_EQ(ReadFile(outcome.path), kData);
    } else {
      EXPECT_FALSE(outcome.Done());
      EXPECT_THAT(velmo::MessageFor(outcome).text, HasSubstr(c.refusal));
      // A refused join must not leave a partial or temporary file in the output folder.
      EXPECT_EQ(FilesIn(dir.Path("out")), 0u);
    }
    EXPECT_EQ(FilesIn(set), before);
  }
}

// Any of a set's files picks it, the folder alone when it holds one; two sets are named.
TEST(OtherSets, AFileOfTheSetPicksItWhereTheFolderHoldsSeveral) {
  // The second set holds one byte more than the first, still in four pieces, so the joined bytes
  // tell which set was picked.
  TestDir dir;
  const std::string set = WritePieces(dir, [](int k) { return Numbered("one.bin", k); });
  WritePieces(dir, [](int k) { return Numbered("two.bin", k); }, kData + "2");
  // The folder alone does not say which set is meant, so the join must refuse and name both by
  // their first pieces.
  const velmo::Outcome both = Join(set, dir);
  EXPECT_TRUE(both.Has(velmo::ProblemCode::kSeveralSets));
  EXPECT_THAT(velmo::MessageFor(both).text, HasSubstr("«one.bin.001…», «two.bin.001…»"));
  // The first and the last piece are both tried: any member has to select its whole set, not just
  // the one that starts it.
  for (const char* piece : {"two.bin.001", "two.bin.004"}) {
    const velmo::Outcome two = Join(In(set, piece), dir);
    ASSERT_TRUE(two.Done()) << velmo::MessageFor(two).text;
    EXPECT_EQ(ReadFile(dir.Path("out/two.bin")), kData + "2");
    // Removed so that the next round has to write the file again and cannot pass on the earlier
    // result.
    fs::remove(FsPath(dir.Path("out/two.bin")));
  }
}

// Names alone tell the sets apart; a stray numbered file is none.
TEST(OtherSets, SetsAreFoundByHowTheirPiecesAreNamed) {
  // A label is the name of the set's first piece and an ellipsis. Rows may have gaps, such as
  // f.001, f.999 and f.1000, and still count as one set: finding a set does not require it to be
  // complete. In GNU split's growing suffixes the names get longer after xyz, going on with xzaaa.
  const struct {
    const char* what;
    std::vector<std::string> files;
    std::vector<std::string> labels;
  } cases[] = {
      {"Velmo's", {"001.div", "002.div", "fileinfo.inf"}, {"001.div…"}},
      {"GNU split's growing suffixes", {"xaa", "xab", "xyz", "xzaaa", "notes.txt"}, {"xaa…"}},
      {"GNU split -d", {"part00", "part01", "part02"}, {"part00…"}},
      {"GNU split -a 3", {"xaaa", "xaab"}, {"xaaa…"}},
      {"numbered past 999", {"f.001", "f.999", "f.1000"}, {"f.001…"}},
      {"a stray number", {"backup.2024", "photo.jpg"}, {}},
      {"a commander's", {"film.001", "film.002", "film.crc"}, {"film.001…"}},
      {"two kinds", {"a.bin.001", "xaa", "xab"}, {"a.bin.001…", "xaa…"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    // Every file gets the same single byte, so content can give no hint.
    for (const std::string& f : c.files) WriteFile(dir.Path(f), "x");
    std::vector<std::string> labels;
    for (const velmo::FoundSet& s : velmo::FindSets(velmo::os::Folder::Open(dir.Path())))
      labels.push_back(s.Label());
    // Comparing the vectors checks the order as well: "a.bin.001…" has to come before "xaa…".
    EXPECT_EQ(labels, c.labels);
  }
}

// Recovery files made for the pieces by par2 rebuild what is lost first.
TEST(OtherSets, Par2FilesMadeForThePiecesRepairFirst) {
  // cksfv is needed too, because NumberedWithSfv runs it to build the set.
  if (!Have("par2") || !Have("cksfv")) GTEST_SKIP() << "needs par2 and cksfv";
  TestDir dir;
  const std::string set = NumberedWithSfv(dir);
  // Blocks of 4096 bytes match the pieces, so each of the four pieces is one block. Recovery of 50
  // percent makes two blocks, exactly enough for the two pieces lost below: one deleted and one
  // damaged.
  ASSERT_EQ(Sh(set, "par2 create -q -q -s4096 -r50 фильм.mkv.par2 фильм.mkv.0*"), 0);
  fs::remove(FsPath(In(set, "фильм.mkv.002")));
  Flip(In(set, "фильм.mkv.004"), 3);
  const velmo::Outcome outcome = Join(set, dir);
  ASSERT_TRUE(outcome.Done()) << velmo::MessageFor(outcome).text;
  EXPECT_EQ(ReadFile(dir.Path("out/фильм.mkv")), kData);
  // Success is not enough: the message also has to mention the piece that was rebuilt.
  EXPECT_THAT(velmo::MessageFor(outcome).text, HasSubstr("фильм.mkv.002"));
}

}  // namespace

namespace {

// A numbered split any tool joins: 7-Zip, cat, and Velmo; its .crc tells a commander the name,
// the size and the CRC-32; past 999 pieces the numbers grow a digit.
TEST(NumberedSplit, AnyToolJoinsItAndItsCrcFileHoldsTheWholeFile) {
  // The last row gives 16021 bytes in pieces of 16: 1001 full pieces and one of 5 bytes, so the
  // last number is 1002 and has four digits. The first two rows differ only in the recovery count,
  // and par2 checks the second alone.
  const struct {
    std::size_t size;
    std::int64_t piece;
    int recovery;
    const char* last;
  } cases[] = {{kData.size(), 4096, 0, "Отчёт 2026.pdf.004"},
               {kData.size(), 4096, 1, "Отчёт 2026.pdf.004"},
               {1001 * 16 + 5, 16, 0, "Отчёт 2026.pdf.1002"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    TestDir dir;
    const std::string data = Pattern(c.size);
    WriteFile(dir.Path("Отчёт 2026.pdf"), data);
    velmo::SplitRequest request{dir.Path("Отчёт 2026.pdf"), c.piece, dir.Path("set"), c.recovery};
    request.numbered = true;
    {
      // The inner block ends the job before other readers open the set it wrote.
      velmo::Planned<velmo::SplitJob> job = velmo::PlanSplit(request);
      ASSERT_TRUE(job) << velmo::MessageFor(velmo::Action::kSplit, job.problem()).text;
      ASSERT_TRUE(job->Run().Done());
    }
    const std::string set = dir.Path("set");
    EXPECT_TRUE(fs::exists(FsPath(In(set, c.last))));
    const std::optional<velmo::CrcFile> crc =
        velmo::ReadCrcFile(velmo::os::Folder::Open(set), "Отчёт 2026.pdf.crc");
    // ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(crc.has_value());
    EXPECT_EQ(crc->name, "Отчёт 2026.pdf");
    EXPECT_EQ(crc->size, static_cast<std::int64_t>(data.size()));
    EXPECT_EQ(velmo::DigestOf(velmo::DigestKind::kCrc32, data),
              [&] {
                char hex[16];
                // Eight digits with leading zeros match the text form of DigestOf; without the
                // padding a CRC that starts with a zero would compare unequal.
                std::snprintf(hex, sizeof hex, "%08x", *crc->crc);
                return std::string(hex);
              }());
    // A shell sorts names as text: past 999 pieces, cat wants them in number order instead.
    if (Have("cat")) {
      // Sorted as text, .1000 would come between .100 and .101; "ls -v" puts it after .999. The
      // pattern wants a digit after the dot, which leaves out the .crc and the other files beside
      // the pieces. The name has a space in it, so it is read whole line by line and quoted for
      // cat. The output goes to the parent folder, outside the set.
      ASSERT_EQ(Sh(set, "ls -v 'Отчёт 2026.pdf.'[0-9]* | while IFS= read -r f; do cat \"$f\"; done "
                        "> ../cat.out"),
                0);
      // Compared with == inside EXPECT_TRUE, so a mismatch does not print the binary data.
      EXPECT_TRUE(ReadFile(dir.Path("cat.out")) == data);
    }
    if (Have("7zz")) {
      // Only the first piece is given; 7-Zip finds the others by their numbers and names the
      // result without the number.
      ASSERT_EQ(Sh(set, "7zz x -o../7z 'Отчёт 2026.pdf.001' >/dev/null"), 0);
      EXPECT_TRUE(ReadFile(dir.Path("7z/Отчёт 2026.pdf")) == data);
    }
    if (Have("xxh128sum")) {
      // The checksum list is read by its own tool from inside the set folder, where the names in
      // it resolve.
      EXPECT_EQ(Sh(set, "xxh128sum -c --quiet 'Отчёт 2026.pdf.xxh128'"), 0);
    }
    if (c.recovery > 0 && Have("par2")) {
      // A split without recovery pieces has no .par2 file to verify.
      EXPECT_EQ(Sh(set, "par2 verify -q 'Отчёт 2026.pdf.par2' >/dev/null"), 0);
    }
    // No name is passed, so the joined file's name has to come from the set itself.
    const velmo::Outcome joined = Join(set, dir);
    ASSERT_TRUE(joined.Done()) << velmo::MessageFor(joined).text;
    EXPECT_TRUE(ReadFile(dir.Path("out/Отчёт 2026.pdf")) == data);
  }
}

}  // namespace

namespace {

// A lone numbered file beside a set is no second set; a check needs no name it could write.
TEST(OtherSets, AStrayNumberedFileIsNoSetAndACheckNeedsNoName) {
  // Two cases in two folders: first a stray file next to a sound set, then a set whose recorded
  // name cannot be used.
  TestDir dir;
  WriteFile(dir.Path("data.bin"), kData);
  {
    velmo::Planned<velmo::SplitJob> job = velmo::PlanSplit({dir.Path("data.bin"), 4096, dir.Path("set")});
    ASSERT_TRUE(job);
    ASSERT_TRUE(job->Run().Done());
  }
  // Added after the split, so the set knows nothing of it. The join gets the folder alone and
  // would have to refuse if this file counted as a second set.
  WriteFile(dir.Path("set/backup.001"), "mine");
  const velmo::Outcome joined = Join(dir.Path("set"), dir);
  ASSERT_TRUE(joined.Done()) << velmo::MessageFor(joined).text;
  EXPECT_EQ(ReadFile(dir.Path("out/data.bin")), kData);
  // A recorded name this system cannot hold: a check of its set goes on.
  TestDir other;
  const std::string numbered = WritePieces(other, [](int k) { return Numbered("x", k); });
  // The slash makes "a/b.txt" a path and not a file name. There is no size or CRC line, so the
  // name is the only thing here that can be wrong.
  WriteFile(In(numbered, "x.crc"), "filenameutf8=a/b.txt\r\n");
  const velmo::Outcome checked = velmo::testing::Verify(numbered);
  EXPECT_TRUE(checked.Done()) << velmo::MessageFor(checked).text;
  // The same set that passed the check is refused here, since a join has to create a file under
  // that name.
  EXPECT_TRUE(Join(numbered, other).Has(velmo::ProblemCode::kBadName));
}

}  // namespace
