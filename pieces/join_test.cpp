/*
 * Runs the join, and the check that writes nothing, on small sets in temporary folders, then
 * compares the message boxes shown and the folder's contents with what is expected. Sets are
 * either written by hand, mostly without a checksum record, or made by the split, which adds
 * fileinfo.xxh128; with a record a faulty piece is refused, without one the user is asked. A
 * MessageBoxRecorder plays the user: its answer settles the questions, and its list of boxes keeps
 * their order and grows over successive runs until a test clears it. Tests that need the plan's
 * problem, or a stop midway, call PlanJoin and Run themselves.
 */
#include "join.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "flows.h"
#include "message_box_recorder.h"
#include "split.h"
#include "system.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using velmo::MessageBoxRecorder;
using velmo::MessageBoxRequest;
using velmo::testing::FsPath;
using velmo::testing::Join;
using velmo::testing::NameOf;
using velmo::testing::PathText;
using velmo::testing::Pattern;
using velmo::testing::ReadFile;
using velmo::testing::Split;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;

// Expected for a folder with nothing to join. A lone piece beside a readable fileinfo.inf counts
// as that too, as the refusal table below shows.
const MessageBoxRequest kNoPieces{"В этой директории нет поделённых файлов!", "Error",
                                  velmo::kIconError, 0};

// Just the fixed start of the reason; the system may add its own words after it, so tests take the
// full text from BadName.
const char kBadName[] = "недопустимое имя файла";
const char kDamaged[] =
    "кусок повреждён: его контрольная сумма не совпадает с записанной в fileinfo.xxh128";

// Why the system takes `name` for no file's name; what Windows adds says why.
std::string BadName(const std::string& name) {
  // Taken from the function itself, so the expected text fits the platform the test runs on. The
  // prefix check keeps a wrong or empty reason from being accepted on both sides of a comparison.
  const std::string reason = velmo::os::InvalidNameReason(name);
  EXPECT_TRUE(reason.starts_with(kBadName)) << reason;
  return reason;
}

// A failure of the join: the file concerned and why.
MessageBoxRequest Failed(const std::string& path, const std::string& reason) {
  // Three lines: headline, path, reason. A test further down cuts the text at its last newline to
  // compare the first two, so a reason must stay on one line for that to work.
  return {"Не удалось склеить файл.\n" + path + "\n" + reason, "Ошибка!", velmo::kIconWarning, 0};
}

// The trailing true, absent from the boxes that merely report, makes No the default button: a
// stray Enter must not replace a file.
MessageBoxRequest ReplaceQuestion(const std::string& path) {
  return {"Файл " + path + " уже существует. Заменить его склеенным файлом?", " Velmo",
          velmo::kIconWarning, velmo::kButtonsYesNo, true};
}

// The wording for a set with no fileinfo.xxh128 at all. A record that belongs to another set gives
// a different opening, which its own test spells out.
MessageBoxRequest DoubtQuestion(const std::string& path, const std::string& reason) {
  return {
      "В каталоге нет файла проверки fileinfo.xxh128, а набор кусков не проходит "
      "проверку:\n" +
          path + "\n" + reason +
          "\nСклеенный файл может оказаться повреждённым. Всё равно склеить?",
      " Velmo", velmo::kIconWarning, velmo::kButtonsYesNo, true};
}

// The whole text of a plain success. When a foreign record was set aside, a further paragraph
// follows, so that test compares just the start.
MessageBoxRequest Joined(const std::string& path) {
  return {"Работа завершена! Файл склеен и сохранён под именем " + path + ".", "Work Complete!",
          velmo::kIconInformation, 0};
}

using Files = std::map<std::string, std::string>;

void Make(const TestDir& dir, const Files& files) {
  for (const auto& [name, content] : files) WriteFile(dir.Path(name), content);
}

// A snapshot one level deep: a subfolder appears as "<dir>" whatever it holds, so a change inside
// it goes unseen unless the test reads the nested file itself. Keyed by name, two snapshots
// compare equal whatever order the system lists the folder in.
Files Contents(const std::string& folder) {
  Files files;
  for (const auto& e : fs::directory_iterator(FsPath(folder)))
    files[NameOf(e.path())] = e.is_directory() ? "<dir>" : ReadFile(PathText(e.path()));
  return files;
}

TEST(Join, ConcatenatesEveryDivFileInNameOrderUnderTheRecordedNameOnceAsked) {
  TestDir dir;
  Make(dir, {{"001.div", "abc"},
             {"002.div", "de"},
             {"notes.div", "XY"},
             {"0015.div", "+"},
             {"fileinfo.inf", "  movie.avi  \r\n"},
             {"movie.avi", std::string(100, 'o')}});
  MessageBoxRecorder boxes;
  EXPECT_TRUE(Join(dir.Path(), boxes));
  // notes.div is a stray as well, yet the doubt is raised once, for the first offender in name
  // order. It comes before the replace question, and the recorder's default answer lets both pass.
  EXPECT_THAT(
      boxes.shown,
      ElementsAre(DoubtQuestion(dir.Path("0015.div"), "файл не из набора: его имя не номер куска"),
                  ReplaceQuestion(dir.Path("movie.avi")), Joined(dir.Path("movie.avi"))));
  const Files after = Contents(dir.Path());
  // Names sort as text, not as numbers: "001.div" comes before "0015.div" because '.' sorts before
  // '5', then "002.div", then "notes.div". That gives abc, +, de, XY. The spaces and line end
  // around the recorded name are dropped.
  EXPECT_EQ(after.at("movie.avi"), "abc+deXY");
  EXPECT_EQ(after.size(), 6u);  // nothing left behind
}

TEST(Join, RefusesOrFailsWithoutTouchingAnyFile) {
  const Files two = {{"001.div", "x"}, {"002.div", "y"}};
  // Copies the two good pieces and adds an info file holding the given bytes, so the cases built
  // with it differ in that file alone.
  const auto with_info = [&two](const std::string& line) {
    Files files = two;
    files["fileinfo.inf"] = line;
    return files;
  };
  // The cases also fix which complaint wins. With one piece, a missing or blank info file is
  // reported; with one piece and a readable name, the answer is that there are no pieces. So the
  // info file is judged before the lone piece is dismissed.
  const struct {
    const char* what;
    Files files;
    const char* failed;  // the file the failure names, in the set; nullptr: no pieces
    // A std::string, unlike the fields beside it, because BadName builds some of the reasons at
    // run time.
    std::string reason;
  } cases[] = {
      {"no pieces", {{"fileinfo.inf", "a.bin\r\n"}}, nullptr, ""},
      {"one piece and the info file",
       {{"001.div", "x"}, {"fileinfo.inf", "a.bin\r\n"}},
       nullptr,
       ""},
      {"one piece, no info file", {{"001.div", "x"}}, "fileinfo.inf", "файл не найден"},
      {"pieces, no info file", two, "fileinfo.inf", "файл не найден"},
      {"empty info file", with_info(""), "fileinfo.inf", "файл пуст"},
      {"blank info file, one piece",
       {{"001.div", "x"}, {"fileinfo.inf", " \r\n"}},
       "fileinfo.inf",
       "файл пуст"},
      {"an empty piece",
       {{"001.div", "x"}, {"002.div", ""}, {"fileinfo.inf", "a\r\n"}},
       "002.div",
       "пустой кусок"},
      {"name .", with_info(".\r\n"), ".", BadName(".")},
      {"name ..", with_info("..\r\n"), "..", BadName("..")},
      {"name with /", with_info("../evil\r\n"), "../evil", BadName("../evil")},
      {"absolute name", with_info("/tmp/x\r\n"), "/tmp/x", BadName("/tmp/x")},
      {"a damaged record",
       [&] {
         Files f = with_info("a\r\n");
         f["fileinfo.xxh128"] = "zz  001.div\n";
         return f;
       }(),
       "fileinfo.xxh128", "файл проверки повреждён: строка 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    // The set sits one level down so that a file written through a name such as "../evil" would
    // land in the test's own folder, where the last listing would show it.
    fs::create_directory(FsPath(dir.Path("set")));
    for (const auto& [name, content] : c.files) WriteFile(dir.Path("set/" + name), content);
    const Files before = Contents(dir.Path("set"));
    // Counted before the join and again after it: a refusal must close what it opened, including
    // whatever holds the folder locks.
    const std::size_t handles = velmo::testing::OpenHandles();

    MessageBoxRecorder boxes;
    EXPECT_FALSE(Join(dir.Path("set"), boxes));
    EXPECT_THAT(boxes.shown,
                ElementsAre(c.failed ? Failed(dir.Path("set/") + c.failed, c.reason) : kNoPieces));
    EXPECT_EQ(Contents(dir.Path("set")), before);
    EXPECT_THAT(Contents(dir.Path()),
                ElementsAre(std::pair<const std::string, std::string>("set", "<dir>")));
    EXPECT_EQ(velmo::testing::OpenHandles(), handles);
  }
}

TEST(Join, ANameWithANulByteIsRefused) {
  TestDir dir;
  // The explicit length of 5 (a, NUL, b, CR, LF) is needed; built from the bare literal, the
  // string would end at the NUL and the name would be a plain "a".
  Make(dir, {{"001.div", "x"}, {"002.div", "y"}, {"fileinfo.inf", std::string("a\0b\r\n", 5)}});
  MessageBoxRecorder boxes;
  EXPECT_FALSE(Join(dir.Path(), boxes));
  ASSERT_EQ(boxes.shown.size(), 1u);
  // Compares just the reason at the end, which leaves open how the path with its NUL byte is
  // displayed.
  EXPECT_THAT(boxes.shown[0].text, ::testing::EndsWith("\n" + BadName(std::string("a\0b", 3))));
}

// Refused when planned, as a name the system cannot hold, rather than failing at the rename
// that ends the copy; a front end can then ask for another.
TEST(Join, ANameLongerThanTheFileSystemHoldsIsRefusedBeforeTheCopy) {
  TestDir dir;
  // 300 bytes is over the 255 that common file systems allow for one name.
  const std::string name(300, 'a');
  Make(dir, {{"001.div", "x"}, {"002.div", "y"}, {"fileinfo.inf", name + "\r\n"}});
  const Files before = Contents(dir.Path());
  // Calls PlanJoin rather than the Join helper to prove that the plan itself refuses, and to read
  // the problem's code, path and reason apart from the box text.
  velmo::Planned<velmo::JoinJob> job = velmo::PlanJoin({dir.Path()});
  ASSERT_FALSE(job);
  EXPECT_EQ(job.problem().code, velmo::ProblemCode::kBadName);
  EXPECT_EQ(job.problem().path, dir.Path(name));
  EXPECT_EQ(job.problem().reason, "слишком длинное имя");
  EXPECT_EQ(Contents(dir.Path()), before);
}

TEST(Join, ADiskFullHalfwayLeavesTheEarlierFileOfThatNameIntact) {
  // The size limit belongs to a whole process, so the join runs in a child; where there is no fork
  // the test cannot be done.
  if (!velmo::testing::HasFork()) GTEST_SKIP() << velmo::testing::kNoFork;
  TestDir dir;
  const std::string original = Pattern(6000);
  Make(dir, {{"001.div", original.substr(0, 3000)},
             {"002.div", original.substr(3000)},
             {"fileinfo.inf", "data.bin\r\n"},
             {"data.bin", original}});
  const Files before = Contents(dir.Path());
  // Files may not grow past 4096 bytes: the joined file fails on its second piece.
  const std::string kTooBig = "файл слишком велик для этой файловой системы";
  // The result comes back as a number, since a failed expectation inside a child process would not
  // mark this test as failed: 1 means the join succeeded despite the limit, 2 that the boxes
  // differ, 0 that all is as expected.
  const int result = velmo::testing::RunWithFileSizeLimit(4096, [&] {
    MessageBoxRecorder boxes;
    if (Join(dir.Path(), boxes)) return 1;
    return boxes.shown == std::vector<MessageBoxRequest>{ReplaceQuestion(dir.Path("data.bin")),
                                                         Failed(dir.Path("data.bin"), kTooBig)}
               ? 0
               : 2;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Contents(dir.Path()), before);
}

TEST(Join, ASplitThenJoinGivesTheSourceBack) {
  const std::size_t s = 7;
  // Lengths around the piece boundaries, for pieces of 7 bytes: 8 leaves a last piece of 1, 13 one
  // of 6, 14 fills two exactly, 15 starts a third, 21 fills three. 6992 and 6993 both need 999
  // pieces, the most that three-digit numbers from 001 can name, with the last one short by a byte
  // and then full.
  for (std::size_t length : {s + 1, 2 * s - 1, 2 * s, 2 * s + 1, 3 * s, 998 * s + 6, 999 * s}) {
    SCOPED_TRACE(length);
    TestDir dir;
    const std::string data = Pattern(length);
    WriteFile(dir.Path("файл.bin"), data);
    MessageBoxRecorder boxes;
    ASSERT_TRUE(Split({dir.Path("файл.bin"), std::to_string(s), true, "pieces"}, boxes));
    // Leaves the pieces as the sole copy of the data before the join runs.
    fs::remove(FsPath(dir.Path("файл.bin")));
    ASSERT_TRUE(Join(dir.Path("pieces"), boxes));
    EXPECT_EQ(ReadFile(dir.Path("pieces/файл.bin")), data);
  }
}

// A set of 4 pieces of 1000, 1000, 1000 and 500 bytes with its record, made by the split, in
// dir/set; the source stays beside it as set/data.bin, so a join must ask before replacing it.
std::string MakeSet(const TestDir& dir, const std::string& data) {
  WriteFile(dir.Path("data.bin"), data);
  // A recorder of its own, so the split's boxes do not turn up among those a caller counts for the
  // join.
  MessageBoxRecorder boxes;
  // EXPECT, not ASSERT: an ASSERT returns from the function without a value, which one that
  // returns a string cannot do.
  EXPECT_TRUE(Split({dir.Path("data.bin"), "1000", true, "set"}, boxes));
  fs::rename(FsPath(dir.Path("data.bin")), FsPath(dir.Path("set/data.bin")));
  return dir.Path("set");
}

// Changes one bit and leaves the size alone, so nothing but a checksum can notice. The offset must
// lie inside the file; it is not checked here.
void FlipByte(const std::string& path, std::size_t at) {
  std::string bytes = ReadFile(path);
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  WriteFile(path, bytes);
}

TEST(Join, ADamagedSetIsRefusedNamingThePieceAndTheOriginalStays) {
  const std::string data = Pattern(3500);
  const struct {
    const char* what;
    // Takes the test folder as well as the set because one case builds a second set beside the
    // first.
    std::function<void(const std::string& set, const TestDir& dir)> damage;
    const char* named;  // the file the failure names, in the set
    const char* reason;
  } cases[] = {
      {"missing piece",
       [](const std::string& set, const TestDir&) {
         fs::remove(FsPath(set + velmo::kSep + "002.div"));
       },
       "002.div", "кусок не найден, а он записан в fileinfo.xxh128"},
      {"truncated piece",
       [](const std::string& set, const TestDir&) {
         // 999 bytes against the first piece's 1000: a piece before the last must match the first
         // in size, so the reason given is the size rather than the checksum.
         fs::resize_file(FsPath(set + velmo::kSep + "002.div"), 999);
       },
       "002.div", "размер куска (999 байт) не такой, как у первого (1000 байт)"},
      {"truncated last piece",
       [](const std::string& set, const TestDir&) {
         // The last piece may be shorter than the others, so 499 bytes in place of 500 breaks no
         // size rule and is caught by the checksum.
         fs::resize_file(FsPath(set + velmo::kSep + "004.div"), 499);
       },
       "004.div", kDamaged},
      {"flipped byte",
       [](const std::string& set, const TestDir&) { FlipByte(set + velmo::kSep + "003.div", 7); },
       "003.div", kDamaged},
      {"stray file",
       [](const std::string& set, const TestDir&) {
         WriteFile(set + velmo::kSep + "notes.div", "notes");
       },
       "notes.div", "файл не из этого набора: его нет в fileinfo.xxh128"},
      {"pieces of two splits",
       [](const std::string& set, const TestDir& dir) {
         // Another source of the same length, split the same way: one of its pieces slips in.
         WriteFile(dir.Path("other.bin"), Pattern(3501).substr(1));
         MessageBoxRecorder boxes;
         Split({dir.Path("other.bin"), "1000", true, "other"}, boxes);
         // The foreign piece is also 1000 bytes and in the right place; Pattern(3501) without its
         // first byte is the same kind of data shifted by one. Just its content gives it away.
         WriteFile(set + velmo::kSep + "003.div", ReadFile(dir.Path("other/003.div")));
       },
       "003.div", kDamaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    const std::string set = MakeSet(dir, data);
    c.damage(set, dir);
    const Files before = Contents(set);
    MessageBoxRecorder boxes;
    EXPECT_FALSE(Join(set, boxes));
    ASSERT_FALSE(boxes.shown.empty());
    // The last box, not the sole one: data.bin is in the set, so a replace question may come
    // before the refusal when the damage is found during the copy.
    EXPECT_EQ(boxes.shown.back(), Failed(set + velmo::kSep + c.named, c.reason));
    EXPECT_EQ(Contents(set), before);  // the original data.bin too, and no .part file
  }
}

// With no record, nothing proves these pieces damaged, so the structural fault becomes a question.
// No must leave no out.bin; Yes must join what is there, strays included.
TEST(Join, ASetWithoutARecordThatFailsTheChecksIsJoinedOnlyWhenTheUserSaysSo) {
  const struct {
    const char* what;
    Files files;
    const char* named;
    const char* reason;
  } cases[] = {
      {"a gap", {{"001.div", "ab"}, {"003.div", "cd"}}, "002.div", "кусок не найден"},
      {"a stray file",
       {{"001.div", "ab"}, {"002.div", "cd"}, {"x.div", "!"}},
       "x.div",
       "файл не из набора: его имя не номер куска"},
      {"pieces of two sizes",
       {{"001.div", "ab"}, {"002.div", "c"}, {"003.div", "d"}},
       "002.div",
       "размер куска (1 байт) не такой, как у первого (2 байт)"},
      {"a larger last piece",
       {{"001.div", "ab"}, {"002.div", "cde"}},
       "002.div",
       "последний кусок больше остальных"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const int answer : {velmo::kAnswerNo, velmo::kAnswerYes}) {
      TestDir dir;
      Make(dir, c.files);
      // Written apart from the case's files so that the loop below, which adds up their contents,
      // meets pieces and nothing else.
      WriteFile(dir.Path("fileinfo.inf"), "out.bin\r\n");
      MessageBoxRecorder boxes;
      boxes.answer = answer;
      EXPECT_EQ(Join(dir.Path(), boxes), answer == velmo::kAnswerYes);
      ASSERT_FALSE(boxes.shown.empty());
      EXPECT_EQ(boxes.shown[0], DoubtQuestion(dir.Path(c.named), c.reason));
      std::string joined;
      // The map walks its names in sorted order, the order the join uses, so this is the expected
      // file: the stray case gives "ab", "cd", "!", hence "abcd!".
      for (const auto& [name, content] : c.files) joined += content;
      EXPECT_EQ(fs::exists(FsPath(dir.Path("out.bin"))), answer == velmo::kAnswerYes);
      if (answer == velmo::kAnswerYes) {
        EXPECT_EQ(ReadFile(dir.Path("out.bin")), joined);
      }
    }
  }
}

TEST(Join, AsksBeforeReplacingAFileOfTheRecordedName) {
  const std::string data = Pattern(3500);
  for (const int answer : {velmo::kAnswerNo, velmo::kAnswerYes}) {
    TestDir dir;
    const std::string set = MakeSet(dir, data);
    // MakeSet left the true source here, the same bytes the join produces; different content is
    // needed to tell a replaced file from a kept one.
    WriteFile(set + velmo::kSep + "data.bin", "an older file");
    MessageBoxRecorder boxes;
    boxes.answer = answer;
    const bool done = Join(set, boxes);
    EXPECT_EQ(done, answer == velmo::kAnswerYes);
    EXPECT_EQ(boxes.shown.front(), ReplaceQuestion(set + velmo::kSep + "data.bin"));
    EXPECT_EQ(ReadFile(set + velmo::kSep + "data.bin"), done ? data : "an older file");
    // Yes shows the question and then the success box. No shows the question alone: declining is
    // the user's choice and is not reported as a failure.
    EXPECT_EQ(boxes.shown.size(), done ? 2u : 1u);
  }
}

// The file a join replaces keeps its permissions, as a saved file keeps them.
TEST(Join, AFileReplacedKeepsItsPermissions) {
  if (velmo::kSep == '\\') GTEST_SKIP() << "Windows files take their folder's access lists";
  const std::string data = Pattern(3500);
  TestDir dir;
  const std::string set = MakeSet(dir, data);
  const std::string target = set + velmo::kSep + "data.bin";
  WriteFile(target, "an older file");
  // Owner read and write alone is narrower than what a new file usually gets, so permissions not
  // carried over would normally show.
  fs::permissions(FsPath(target), fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  MessageBoxRecorder boxes;
  boxes.answer = velmo::kAnswerYes;
  ASSERT_TRUE(Join(set, boxes));
  EXPECT_EQ(ReadFile(target), data);
  // The mask keeps the read, write and execute bits and drops the set-id and sticky ones.
  EXPECT_EQ(fs::status(FsPath(target)).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Join, ANameRecordedInWindows1251ComesBackReadable) {
  TestDir dir;
  // The name's bytes are Windows-1251 (0xCE is О, 0xF2 is т) and not valid UTF-8, as 0xF2 cannot
  // follow 0xCE there. With no fileinfo.xxh128 in the set, the name is decoded and the file is
  // created under readable text.
  Make(dir,
       {{"001.div", "ab"}, {"002.div", "c"}, {"fileinfo.inf", "\xCE\xF2\xEF\xF3\xF1\xEA.avi\r\n"}});
  MessageBoxRecorder boxes;
  ASSERT_TRUE(Join(dir.Path(), boxes));
  EXPECT_EQ(ReadFile(dir.Path("Отпуск.avi")), "abc");
  EXPECT_EQ(boxes.shown.back(), Joined(dir.Path("Отпуск.avi")));
}

TEST(Join, FilesAndFoldersThatMerelyCarryOurWorkingNamesSurvive) {
  TestDir dir;
  const std::string set = MakeSet(dir, Pattern(3500));
  // With no earlier data.bin there is nothing to replace, and the joined file is the one
  // difference the two snapshots may have.
  fs::remove(FsPath(set + velmo::kSep + "data.bin"));
  WriteFile(set + velmo::kSep + ".velmo-abcd1234.part", "the user's file");
  fs::create_directory(FsPath(set + velmo::kSep + ".velmo-split-backup"));
  WriteFile(set + velmo::kSep + ".velmo-split-backup/001.div", "the user's backup");
  fs::create_directory(FsPath(set + velmo::kSep + ".velmo-join-old"));
  // A folder with a working name and a journal inside, but without the journal's proper first
  // line. The name alone must not be enough for the cleanup to delete it.
  WriteFile(set + velmo::kSep + ".velmo-join-old/journal", "not our journal");
  WriteFile(set + velmo::kSep + ".velmo-notes", "not ours to remove");
  const Files before = Contents(set);
  MessageBoxRecorder boxes;
  ASSERT_TRUE(Join(set, boxes));
  Files after = Contents(set);
  after.erase("data.bin");
  EXPECT_EQ(after, before);
  // The snapshots show this folder as "<dir>", so its file has to be read separately.
  EXPECT_EQ(ReadFile(set + velmo::kSep + ".velmo-split-backup/001.div"), "the user's backup");
}

TEST(Join, WhatAKilledRunLeftIsRemovedByTheNextOne) {
  TestDir dir;
  const std::string set = MakeSet(dir, Pattern(3500));
  fs::remove(FsPath(set + velmo::kSep + "data.bin"));
  // A join and a split killed before their commits: working folders with our journal.
  for (const char* name : {".velmo-join-abcd1234", ".velmo-split-abcd1234"}) {
    fs::create_directory(FsPath(set + velmo::kSep + name));
    // ".velmo-" takes indexes 0 to 6, so name[7] is the 'j' of join or the 's' of split, and each
    // journal names the kind of run that its folder does.
    WriteFile(set + velmo::kSep + name + velmo::kSep + "journal",
              std::string("velmo-stage 1\n") + (name[7] == 'j' ? "join\n" : "split\n"));
  }
  WriteFile(set + velmo::kSep + ".velmo-join-abcd1234/joined.part", "half a file");
  WriteFile(set + velmo::kSep + ".velmo-split-abcd1234/001.div", "a staged piece");
  // A nested folder, so removal has to go through the whole tree. The join must clear the split's
  // leftovers as well as its own kind's.
  fs::create_directory(FsPath(set + velmo::kSep + ".velmo-split-abcd1234/earlier"));
  MessageBoxRecorder boxes;
  ASSERT_TRUE(Join(set, boxes));
  EXPECT_FALSE(fs::exists(FsPath(set + velmo::kSep + ".velmo-join-abcd1234")));
  EXPECT_FALSE(fs::exists(FsPath(set + velmo::kSep + ".velmo-split-abcd1234")));
}

TEST(Join, AStopRemovesTheTemporaryFileAndShowsNothing) {
  TestDir dir;
  const std::string set = MakeSet(dir, Pattern(3500));
  const Files before = Contents(set);
  velmo::Planned<velmo::JoinJob> job = velmo::PlanJoin({set});
  ASSERT_TRUE(job);
  EXPECT_EQ(job->TotalBytes(), 3500);
  job->ConfirmAll();  // replaces data.bin
  // Returning false from the progress callback asks for the stop. It does so once 2000 of the 3500
  // bytes are done, when part of the joined file has been copied.
  const velmo::Outcome outcome =
      job->Run([](std::int64_t done, std::int64_t) { return done < 2000; });
  EXPECT_TRUE(outcome.Cancelled());
  // data.bin is unchanged although its replacement was confirmed: the consent takes effect at the
  // end of a full copy, which this run never reaches.
  EXPECT_EQ(Contents(set), before);
}

TEST(Verify, ChecksEveryPieceWithoutWritingAnything) {
  const struct {
    const char* what;
    std::function<void(const std::string& set)> change;
    bool ok;
    // Just the end of the message. With 001 and 004 both damaged it must end with 004, which shows
    // that checking goes on past the first bad piece. Without a record an unbroken sequence still
    // passes, but the text says it was judged by structure.
    std::string text_ends;
  } cases[] = {
      {"intact", [](const std::string&) {}, true, "кусков: 4."},
      {"two flipped bytes",
       [](const std::string& set) {
         FlipByte(set + velmo::kSep + "001.div", 0);
         FlipByte(set + velmo::kSep + "004.div", 9);
       },
       false,
       velmo::kSep +
           std::string(
               "004.div\nкусок повреждён: его контрольная сумма не совпадает с записанной в "
               "fileinfo.xxh128")},
      {"no record",
       [](const std::string& set) { fs::remove(FsPath(set + velmo::kSep + "fileinfo.xxh128")); },
       true, "по строению набор цел, кусков: 4."},
      {"no record, a gap",
       [](const std::string& set) {
         fs::remove(FsPath(set + velmo::kSep + "fileinfo.xxh128"));
         fs::remove(FsPath(set + velmo::kSep + "002.div"));
       },
       false, velmo::kSep + std::string("002.div\nкусок не найден")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    const std::string set = MakeSet(dir, Pattern(3500));
    c.change(set);
    const Files before = Contents(set);
    const velmo::Outcome outcome = velmo::testing::Verify(set);
    EXPECT_EQ(outcome.Done(), c.ok);
    const std::string text = velmo::MessageFor(outcome).text;
    EXPECT_THAT(text, ::testing::EndsWith(c.text_ends));
    if (!c.ok) {
      EXPECT_THAT(text, ::testing::StartsWith("Набор кусков не прошёл проверку.\n"));
    }
    EXPECT_EQ(Contents(set), before);
  }
}

}  // namespace

namespace {

// The set of `name` (two pieces "ab" and "c", with its record) in dir/set, made by the split.
std::string SetOf(const TestDir& dir, const std::string& name) {
  // The source gets a folder of its own because some names tried here, such as "001.div", would
  // clash with the set's files.
  fs::create_directories(FsPath(dir.Path("src")));
  WriteFile(dir.Path("src/" + name), "abc");
  MessageBoxRecorder boxes;
  // A failed split prints its last box. The empty test comes first, as back() on an empty vector
  // is undefined.
  EXPECT_TRUE(Split({dir.Path("src/" + name), "2", false, "", dir.Path("set")}, boxes))
      << (boxes.shown.empty() ? "" : boxes.shown.back().text);
  return dir.Path("set");
}

TEST(Join, TakesEveryNameTheSplitCanRecordAndRefusesTheSetsOwnNames) {
  const struct {
    std::string name;
    // Whether the join into the set's own folder goes through. The names marked false would
    // collide there with pieces, info, recovery or working files.
    bool joins;
  } cases[] = {
      {"встреча 12:30.mp4", true},
      {"a\\b", true},
      {"caf\xe9.txt", true},  // not UTF-8: a Velmo set keeps the name's bytes
      {"001.div", false},
      // Case counts on POSIX, where "*.div" takes only ".div"; not on Windows.
      {"notes.DIV", velmo::kSep == '/'},
      {"fileinfo.xxh128", false},
      {"fileinfo.inf", false},
      {"fileinfo.vol000+01.par2", false},
      {".velmo-film.part", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A name this system cannot give a file is no case here.
    if (!velmo::os::IsValidFileName(c.name)) continue;
    TestDir dir;
    const std::string set = SetOf(dir, c.name);
    const Files before = Contents(set);
    MessageBoxRecorder boxes;
    EXPECT_EQ(Join(set, boxes), c.joins);
    if (c.joins) {
      EXPECT_EQ(ReadFile(set + velmo::kSep + c.name), "abc");
      continue;
    }
    EXPECT_EQ(Contents(set), before);
    ASSERT_EQ(boxes.shown.size(), 1u);
    // Cutting at the last newline drops the reason, so the headline and the path are what is
    // compared for each refused name.
    EXPECT_EQ(boxes.shown[0].text.substr(0, boxes.shown[0].text.rfind('\n')),
              "Не удалось склеить файл.\n" + set + velmo::kSep + c.name);
    // Elsewhere the same set joins.
    fs::create_directory(FsPath(dir.Path("elsewhere")));
    // Shows that the refusal depends on the folder, not on the name: with the output sent
    // elsewhere the same name collides with nothing.
    velmo::JoinRequest elsewhere;
    elsewhere.output_folder = dir.Path("elsewhere");
    EXPECT_TRUE(Join(set, boxes, {}, elsewhere));
    EXPECT_EQ(ReadFile(dir.Path("elsewhere/" + c.name)), "abc");
  }
}

TEST(Join, ARecordOfAnotherSetIsSetAsideAndSaidSo) {
  TestDir dir;
  const std::string set = SetOf(dir, "первый.bin");
  // Another program, one that knows only the old format, splits another file into the folder.
  WriteFile(set + velmo::kSep + "001.div", "xy");
  // Sizes 2 and 1 are those of the recorded set, so they reveal nothing; the recorded name and the
  // contents are what differ. The same contents under the old name would count as damage.
  WriteFile(set + velmo::kSep + "002.div", "z");
  WriteFile(set + velmo::kSep + "fileinfo.inf", "второй.bin\r\n");
  MessageBoxRecorder boxes;
  ASSERT_TRUE(Join(set, boxes));
  EXPECT_EQ(ReadFile(set + velmo::kSep + "второй.bin"), "xyz");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_THAT(boxes.shown[0].text,
              ::testing::StartsWith("Работа завершена! Файл склеен и сохранён под именем " + set +
                                    velmo::kSep +
                                    "второй.bin.\n\nФайл проверки fileinfo.xxh128 записан для "
                                    "другого набора"));
  // With a gap as well, the question says whose record it is.
  fs::remove(FsPath(set + velmo::kSep + "второй.bin"));
  // Moving 002 to 003 opens a gap at 002, the piece the question must name. Now a foreign record
  // and a structural fault meet in one box.
  fs::rename(FsPath(set + velmo::kSep + "002.div"), FsPath(set + velmo::kSep + "003.div"));
  // The recorder still holds the first join's box, which would upset the count below.
  boxes.shown.clear();
  boxes.answer = velmo::kAnswerNo;
  EXPECT_FALSE(Join(set, boxes));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_THAT(boxes.shown[0].text,
              ::testing::StartsWith("Файл проверки fileinfo.xxh128 записан для другого набора, а "
                                    "набор кусков не проходит проверку:\n" +
                                    set + velmo::kSep + "002.div\n"));
  EXPECT_TRUE(boxes.shown[0].default_no);
}

TEST(Join, ADamagedPieceIsRefusedAndJoinsOnlyWhenTheDamageIsAccepted) {
  TestDir dir;
  const std::string set = SetOf(dir, "data.bin");
  // "C" for "c" keeps the size at 1, so the checksum alone can object.
  WriteFile(set + velmo::kSep + "002.div", "C");
  MessageBoxRecorder boxes;
  EXPECT_FALSE(Join(set, boxes));
  EXPECT_THAT(boxes.shown, ElementsAre(Failed(set + velmo::kSep + "002.div", kDamaged)));
  EXPECT_FALSE(fs::exists(FsPath(set + velmo::kSep + "data.bin")));
  velmo::JoinRequest anyway;
  anyway.accept_damaged = true;
  // Counts as success, since the user accepted the damage, yet the closing box is a warning that
  // lists the bad piece.
  EXPECT_TRUE(Join(set, boxes, {}, anyway));
  EXPECT_EQ(ReadFile(set + velmo::kSep + "data.bin"), "abC");
  // Done, and said to be damaged, with the pieces that are.
  ASSERT_FALSE(boxes.shown.empty());
  EXPECT_EQ(boxes.shown.back(),
            (velmo::MessageBoxRequest{"Файл склеен и сохранён под именем " + set + velmo::kSep +
                                          "data.bin, но он повреждён. Не прошли проверку:\n" +
                                          set + velmo::kSep + "002.div",
                                      "Ошибка!", velmo::kIconWarning, velmo::kButtonsOk}));
}

TEST(Join, ANameOfTheOldFormatIsReadAsWindows1251OnlyWithoutARecord) {
  // 0xE9 followed by '.' is not valid UTF-8, so a system that insists on UTF-8 names cannot hold
  // the source file.
  if (!velmo::os::IsValidFileName("caf\xe9.txt"))
    GTEST_SKIP() << "a file name here is always UTF-8: the split cannot record other bytes";
  TestDir dir;
  const std::string set = SetOf(dir, "caf\xe9.txt");
  // Removing the record leaves the name in fileinfo.inf alone. While the record is there the byte
  // 0xE9 is kept as it is; without it the byte is read as Windows-1251, where it is й.
  fs::remove(FsPath(set + velmo::kSep + "fileinfo.xxh128"));
  MessageBoxRecorder boxes;
  ASSERT_TRUE(Join(set, boxes));
  EXPECT_EQ(ReadFile(set + velmo::kSep + "cafй.txt"), "abc");
}

}  // namespace
