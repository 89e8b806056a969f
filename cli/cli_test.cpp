// velmo-cli as a user runs it: the built program as a child process, on pipes or on a terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "system.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using velmo::kSep;
using velmo::testing::FsPath;
using velmo::testing::NameOf;
using velmo::testing::Pattern;
using velmo::testing::ReadFile;
using velmo::testing::Reply;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;

using Result = velmo::testing::ProgramResult;

// The local static looks the path up on the first call and keeps it for every later run.
const std::string& Cli() {
  static const std::string path = velmo::testing::ProgramBesideThis("velmo-cli");
  return path;
}

// Text lines as the expectations write them: Windows ends them with CR LF.
std::string WithLf(std::string text) {
  // Elsewhere the text is left alone, so a stray CR in the output still fails an expectation.
  if (kSep == '\\') {
    // After the erase `at` stands on the LF, and the search goes on from there: "a\r\nb\r\n" has
    // its first CR removed at 1 and the next found at 3.
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
  }
  return text;
}

// Runs velmo-cli in `cwd` with standard input empty and the outputs captured; its files may
// not grow past `file_size_limit` bytes.
Result RunCli(const std::vector<std::string>& args, const std::string& cwd,
              std::int64_t file_size_limit = -1) {
  Result r = velmo::testing::RunProgram(Cli(), args, cwd, file_size_limit);
  // Both outputs are normalised here, so the tests built on this function can write "\n" on every
  // system.
  r.out = WithLf(r.out);
  r.err = WithLf(r.err);
  return r;
}

// Runs velmo-cli in `cwd` on a new terminal that is its standard input, output and error.
Result RunCliOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                        const std::vector<Reply>& replies = {}) {
  // The output is not put through WithLf, so line ends stay as the terminal gives them:
  // ShowsProgressOnlyOnATerminal expects "3\r\n". What the program writes as errors is looked for
  // in `out` too, as a terminal does not keep the two streams apart.
  return velmo::testing::RunProgramOnTerminal(Cli(), args, cwd, replies);
}

// The terminal's part of a test runs where there are ptys; elsewhere it is said and left out.
bool OnTerminalHere() {
  // Returns a bool instead of using GTEST_SKIP, which would leave the calling test at once: the
  // callers have checks after the terminal part that must run everywhere.
  if (velmo::testing::HasPty()) return true;
  std::cout << "Not run here, the part typed on a terminal: " << velmo::testing::kNoPty << "\n";
  return false;
}

// The root folder of the system's temporary folder, "/" or a drive's.
std::string Root() { return velmo::testing::PathText(fs::temp_directory_path().root_path()); }

// Bare names of files and folders directly in `folder`, without going deeper. The set makes the
// comparison independent of the order in which the system lists them. The folder has to exist, or
// the iterator throws and the test fails.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(FsPath(folder))) names.insert(NameOf(e.path()));
  return names;
}

// The full contents of a folder after a split without recovery pieces: PieceSet(2) is 001.div,
// 002.div, fileinfo.inf and fileinfo.xxh128. Comparing it with Names also catches leftovers, not
// just missing pieces.
std::set<std::string> PieceSet(int count) {
  std::set<std::string> names = {"fileinfo.inf", "fileinfo.xxh128"};
  for (int k = 1; k <= count; ++k) {
    char name[16];
    // Pads to at least three digits, so 7 gives 007.div and 12 gives 012.div.
    std::snprintf(name, sizeof name, "%03d.div", k);
    names.insert(name);
  }
  return names;
}

// Expected along with the message of every wrong call, the ones that exit with 2.
constexpr const char* kHelpHint = "Подробнее: velmo-cli --help";

// Status 2 is for a call that cannot be understood, 1 for one that is understood but refused or
// failed. So "-b 1.5" belongs here, while "-b 0" is a well-formed size and is tested in
// RefusalsGiveTheWindowsTextsAndExitOne. In "-b -5" the second word is taken as the value of -b,
// not as another option, and -q is unknown when it stands before the command.
TEST(VelmoCli, WrongUsageSaysWhatWasWrongAndExitsTwo) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "не указана команда"},
      {{"frob"}, "неизвестная команда «frob»"},
      {{"--frob"}, "неизвестный ключ «--frob»"},
      {{"-q", "split", "f"}, "неизвестный ключ «-q»"},
      {{"split"}, "не указан файл"},
      {{"split", "a", "b"}, "лишний аргумент «b»"},
      {{"split", "-x", "f"}, "у команды split нет ключа «-x»"},
      {{"split", "f", "-b"}, "ключу -b/--bytes нужно значение"},
      {{"split", "-b", "1", "--bytes", "2", "f"}, "ключ -b/--bytes указан больше одного раза"},
      {{"split", "-b", "1.5", "f"}, "неверный размер куска «1.5»"},
      {{"split", "-b", "10X", "f"}, "неверный размер куска «10X»"},
      {{"split", "-b", "-5", "f"}, "неверный размер куска «-5»"},
      {{"split", "-b", "", "f"}, "неверный размер куска «»"},
      {{"split", "-b", "9999999999999999999", "f"},
       "размер куска «9999999999999999999» слишком велик"},
      {{"split", "-o", "d", "--beside", "f"},
       "ключи -o/--output и --beside нельзя указывать вместе"},
      {{"split", "-o", "", "f"}, "после -o/--output не указан каталог"},
      {{"join", "-o", "", "d"}, "после -o/--output не указан каталог"},
      {{"split", "--accept-damaged", "f"}, "у команды split нет ключа «--accept-damaged»"},
      {{"split", "--beside=no", "f"}, "ключ --beside не принимает значения"},
      {{"join"}, "не указан каталог с кусками"},
      {{"join", "-b", "5", "d"}, "у команды join нет ключа «-b»"},
      {{"join", "d", "e"}, "лишний аргумент «e»"},
      {{"verify"}, "не указан каталог с кусками"},
      {{"verify", "-y", "d"}, "у команды verify нет ключа «-y»"},
      {{"split", "-r", "0", "f"}, "неверное число кусков восстановления «0»"},
      {{"split", "-r", "150%", "f"}, "неверное число кусков восстановления «150%»"},
      {{"split", "-r", "x", "f"}, "неверное число кусков восстановления «x»"},
      {{"repair"}, "не указан каталог с кусками"},
      {{"repair", "-r", "1", "d"}, "у команды repair нет ключа «-r»"},
      {{"protect", "d"}, "не указано число кусков восстановления"},
      {{"protect", "-r", "3"}, "не указан каталог с кусками"},
      {{"protect", "-r", "0", "d"}, "неверное число кусков восстановления «0»"},
      {{"protect", "-r", "3", "-o", "e", "d"}, "у команды protect нет ключа «-o»"},
  };
  // One folder serves all the cases, and the check after the loop covers them together. None of
  // the files and folders the arguments name exists in it, yet the complaint is about usage: the
  // arguments are judged before the paths.
  const TestDir dir;
  for (const auto& c : cases) {
    const Result r = RunCli(c.args, dir.Path());
    const std::string call = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 2) << call;
    EXPECT_EQ(r.out, "") << call;
    EXPECT_THAT(r.err, HasSubstr("velmo-cli: " + c.message)) << call;
    EXPECT_THAT(r.err, HasSubstr(kHelpHint)) << call;
  }
  EXPECT_TRUE(fs::is_empty(FsPath(dir.Path()))) << "a wrong call writes nothing";
}

TEST(VelmoCli, HelpAndVersionPrintAndExit) {
  const TestDir dir;
  // Help that was asked for is a result: it goes to standard output with status 0, unlike the hint
  // after a wrong call, which goes to standard error with status 2.
  const Result help = RunCli({"--help"}, dir.Path());
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out,
              HasSubstr("velmo-cli split [-b РАЗМЕР] [-r ЧИСЛО | -r ПРОЦЕНТ%] [--numbered] [-o "
                        "КАТАЛОГ | --beside]\n                  [-y] [-q] ФАЙЛ"));
  EXPECT_THAT(help.out, HasSubstr("velmo-cli repair [-q] КАТАЛОГ | КУСОК"));
  EXPECT_THAT(help.out, HasSubstr("velmo-cli join [-o КАТАЛОГ] [--name ИМЯ] [-y] "
                                  "[--accept-damaged] [-q] КАТАЛОГ | КУСОК"));
  EXPECT_EQ(help.err, "");
  // The examples' paths in the system's own form.
  if (kSep == '\\') {
    EXPECT_THAT(help.out,
                HasSubstr("join -o D:\\Видео E:\\куски         файл D:\\Видео\\фильм.mkv"));
    EXPECT_THAT(help.out, Not(HasSubstr("~/")));
    EXPECT_THAT(help.out, Not(HasSubstr("_vlm/")));
  } else {
    EXPECT_THAT(help.out, HasSubstr("join -o ~/Видео фильм_vlm         файл ~/Видео/фильм.mkv"));
  }
  // After a command -h gives the same whole text, and the file that split otherwise demands may be
  // missing.
  EXPECT_EQ(RunCli({"split", "-h"}, dir.Path()).out, help.out);
  const Result version = RunCli({"--version"}, dir.Path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("velmo-cli ") + VELMO_VERSION + "\n");
}

TEST(VelmoCli, RoundTripOfACyrillicNameWithSpaces) {
  const TestDir dir;
  const std::string name = "мой файл с пробелами.bin";
  const std::string folder = dir.Path("мой файл с пробелами_vlm");
  // Two full pieces of the default size, 1340000 bytes, and a last one of 12345, hence the count
  // of 3 below.
  const std::string bytes = Pattern(2 * 1340000 + 12345);
  WriteFile(dir.Path(name), bytes);

  // A bare relative name and the default piece size and folder.
  const Result split = RunCli({"split", name}, dir.Path());
  EXPECT_EQ(split.status, 0) << split.err;
  // Standard output carries the bare piece count, so a script can read it; the tests look for
  // messages on standard error.
  EXPECT_EQ(split.out, "3\n");
  EXPECT_EQ(split.err, "");
  EXPECT_EQ(Names(folder), PieceSet(3));
  EXPECT_EQ(fs::file_size(FsPath(folder + velmo::kSep + "001.div")), 1340000u);

  // Run from the root folder, so verify and join have to work from the folder they are given and
  // cannot lean on the current one.
  const Result verify = RunCli({"verify", folder}, Root());
  EXPECT_EQ(verify.status, 0) << verify.err;
  EXPECT_EQ(verify.out, "3\n");
  EXPECT_EQ(verify.err, "");

  const Result join = RunCli({"join", folder}, Root());
  EXPECT_EQ(join.status, 0) << join.err;
  // Without -o the joined file goes into the pieces folder under its recorded name, and its full
  // path is the whole result.
  EXPECT_EQ(join.out, folder + velmo::kSep + name + "\n");
  EXPECT_EQ(join.err, "");
  EXPECT_EQ(ReadFile(folder + velmo::kSep + name), bytes);
}

TEST(VelmoCli, PieceSizesTakeGnuSplitUnits) {
  const struct {
    std::string size;
    std::uintmax_t bytes;
  } cases[] = {{"1000", 1000},  {"1K", 1024},     {"1KB", 1000},
               {"1M", 1 << 20}, {"1MB", 1000000}, {"1MiB", 1 << 20}};
  const TestDir dir;
  for (const auto& c : cases) {
    const std::string source = dir.Path("src");
    // Two and a half pieces: for 1K that is 2560 bytes, cut into 1024, 1024 and 512. The size of
    // the first piece proves the unit, the size of the last that nothing was lost or padded.
    WriteFile(source, Pattern(c.bytes * 5 / 2));
    const Result r = RunCli({"split", "-b", c.size, "-o", "out", source}, dir.Path());
    EXPECT_EQ(r.status, 0) << c.size << ": " << r.err;
    EXPECT_EQ(r.out, "3\n") << c.size;
    EXPECT_EQ(fs::file_size(FsPath(dir.Path("out/001.div"))), c.bytes) << c.size;
    EXPECT_EQ(fs::file_size(FsPath(dir.Path("out/003.div"))), c.bytes / 2) << c.size;
    // Gives the next case a new folder, so the sizes it reads are from its own split.
    fs::remove_all(FsPath(dir.Path("out")));
  }
}

TEST(VelmoCli, PlacesThePiecesBesideTheFileOrInTheOutputFolder) {
  const TestDir dir;
  WriteFile(dir.Path("a.bin"), Pattern(2500));

  const Result beside = RunCli({"split", "-q", "-b", "1000", "--beside", "a.bin"}, dir.Path());
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(beside.out, "") << "-q prints no result";
  // With --beside no folder is made: the three pieces of 1000, 1000 and 500 bytes lie in the same
  // folder as a.bin, so the listing is the piece set plus the source.
  std::set<std::string> expected = PieceSet(3);
  expected.insert("a.bin");
  EXPECT_EQ(Names(dir.Path()), expected);

  // Relative to the current folder, with its missing levels created.
  fs::create_directory(FsPath(dir.Path("work")));
  const Result output =
      RunCli({"split", "-b", "1000", "-o", "x/y/z", "../a.bin"}, dir.Path("work"));
  EXPECT_EQ(output.status, 0) << output.err;
  EXPECT_EQ(Names(dir.Path("work/x/y/z")), PieceSet(3));
}

// The source has 10 bytes, so "-b 10" tries the boundary: a piece must be strictly smaller than
// the file, as one piece would be no split. The missing file is named by its full path although
// the call gave a relative one.
TEST(VelmoCli, RefusalsGiveTheWindowsTextsAndExitOne) {
  const TestDir dir;
  WriteFile(dir.Path("small.bin"), "0123456789");
  fs::create_directory(FsPath(dir.Path("empty")));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"split", "-b", "0", "small.bin"}, "Размер куска должен быть больше нуля!"},
      {{"split", "-b", "10", "small.bin"}, "Размер куска должен быть меньше размера файла!"},
      {{"split", "-b", "1K", "small.bin"}, "Размер куска должен быть меньше размера файла!"},
      {{"split", "missing.bin"}, "Не удалось разбить файл.\n" + dir.Path("missing.bin")},
      {{"join", "empty"}, "В этой директории нет поделённых файлов!"},
      {{"join", "missing"}, "В этой директории нет поделённых файлов!"},
      {{"verify", "empty"}, "В этой директории нет поделённых файлов!"},
  };
  for (const auto& c : cases) {
    const Result r = RunCli(c.args, dir.Path());
    const std::string call = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 1) << call;
    EXPECT_EQ(r.out, "") << call;
    EXPECT_THAT(r.err, HasSubstr("velmo-cli: " + c.message)) << call;
  }
  // No refused call may leave a trace, such as an empty folder for the pieces or the missing
  // folder that join was pointed at.
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"small.bin", "empty"}));
}

TEST(VelmoCli, VerifyAndJoinNameTheDamagedPiece) {
  const TestDir dir;
  WriteFile(dir.Path("a.bin"), Pattern(5000));
  ASSERT_EQ(RunCli({"split", "-b", "1000", "a.bin"}, dir.Path()).status, 0);
  const std::string piece = dir.Path("a_vlm/002.div");
  std::string bytes = ReadFile(piece);
  // Flips one bit and keeps the piece's size, so the structure of the set stays right and only the
  // checksums in fileinfo.xxh128 can reveal the damage.
  bytes[500] ^= 1;
  WriteFile(piece, bytes);

  for (const char* command : {"verify", "join"}) {
    const Result r = RunCli({command, "a_vlm"}, dir.Path());
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.out, "") << command;
    EXPECT_THAT(r.err, HasSubstr(dir.Path("a_vlm/002.div") + "\nкусок повреждён")) << command;
    // Only the damaged piece may be named; an intact one in the message would send the user after
    // the wrong file.
    EXPECT_THAT(r.err, Not(HasSubstr("001.div"))) << command;
  }
  EXPECT_EQ(Names(dir.Path("a_vlm")), PieceSet(5)) << "the failed join left nothing";

  // Without the record only the structure can be checked, and the command says so.
  fs::remove(FsPath(dir.Path("a_vlm/fileinfo.xxh128")));
  const Result structure = RunCli({"verify", "a_vlm"}, dir.Path());
  // 002.div is still damaged here. The status is 0 because the sizes and numbering fit, which is
  // why the message about the missing record matters.
  EXPECT_EQ(structure.status, 0) << structure.err;
  EXPECT_EQ(structure.out, "5\n");
  EXPECT_THAT(structure.err,
              HasSubstr("Файла проверки fileinfo.xxh128 нет; по строению набор цел"));
}

TEST(VelmoCli, JoinReplacesAnExistingFileOnlyWhenTheAnswerIsYes) {
  const TestDir dir;
  const std::string bytes = Pattern(3000);
  WriteFile(dir.Path("a.bin"), bytes);
  ASSERT_EQ(RunCli({"split", "-b", "1000", "a.bin"}, dir.Path()).status, 0);
  const std::string target = dir.Path("a_vlm/a.bin");
  // Differs from what a join would write, so the content of the target shows whether it was
  // replaced.
  WriteFile(target, "earlier");

  // The child has no terminal to ask on, so the question counts as answered no. The error has to
  // show both the question and why nobody could be asked.
  const Result no_terminal = RunCli({"join", "a_vlm"}, dir.Path());
  EXPECT_EQ(no_terminal.status, 1);
  EXPECT_THAT(no_terminal.err,
              HasSubstr("Файл " + target + " уже существует. Заменить его склеенным файлом?"));
  EXPECT_THAT(no_terminal.err, HasSubstr("нет терминала"));
  EXPECT_EQ(ReadFile(target), "earlier");

  if (OnTerminalHere()) {
    // Each reply pairs a text to wait for in the output with the keys to type once it appears.
    const Result typed_no = RunCliOnTerminal({"join", "a_vlm"}, dir.Path(), {{"[д/Н]", "н\n"}});
    EXPECT_EQ(typed_no.status, 1) << typed_no.out;
    EXPECT_EQ(ReadFile(target), "earlier");

    const Result typed_yes = RunCliOnTerminal({"join", "a_vlm"}, dir.Path(), {{"[д/Н]", "да\n"}});
    EXPECT_EQ(typed_yes.status, 0) << typed_yes.out;
    EXPECT_EQ(ReadFile(target), bytes);
  }

  // Needed after the terminal part, which leaves the joined bytes in the target: without the reset
  // the last check would pass even if -y wrote nothing.
  WriteFile(target, "earlier");
  // -q keeps the result line back, not what -y agreed to.
  const Result yes = RunCli({"join", "-y", "-q", "a_vlm"}, dir.Path());
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_EQ(yes.out, "");
  // The question and the answer given for the user are still shown on standard error, so a
  // replaced file is never passed over in silence.
  EXPECT_THAT(yes.err, HasSubstr("Заменить его склеенным файлом? — да (-y)"));
  EXPECT_EQ(ReadFile(target), bytes);
}

TEST(VelmoCli, ShowsProgressOnlyOnATerminal) {
  const TestDir dir;
  // 24 MiB in pieces of 10M makes 10, 10 and 4, so 3 pieces. The progress line counts in units of
  // 1024 * 1024 with a decimal comma, hence "24,0"; in millions of bytes it would read 25,2.
  WriteFile(dir.Path("a.bin"), Pattern(24 << 20));

  const Result piped = RunCli({"split", "-b", "10M", "a.bin"}, dir.Path());
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.out, "3\n");
  EXPECT_EQ(piped.err, "") << "no progress into a pipe or a file";

  // Skipped only at this point, so the check that a pipe gets no progress runs on systems without
  // ptys too.
  if (!velmo::testing::HasPty()) GTEST_SKIP() << velmo::testing::kNoPty;
  // The folder already holds the pieces from the run above. They belong to the same a.bin, so the
  // split replaces them without a question; no reply is supplied for one.
  const Result shown = RunCliOnTerminal({"split", "-b", "10M", "a.bin"}, dir.Path());
  EXPECT_EQ(shown.status, 0) << shown.out;
  EXPECT_THAT(shown.out, HasSubstr("%  "));
  EXPECT_THAT(shown.out, HasSubstr(" из 24,0 МБ"));
  // "\r" returns to the start of the line and "\033[K" erases to its end, so the result is not
  // printed over remains of the progress.
  EXPECT_THAT(shown.out, HasSubstr("\r\033[K")) << "the line is taken off at the end";
  EXPECT_THAT(shown.out, HasSubstr("3\r\n"));

  // -q silences the progress as well as the count, even on a terminal.
  const Result quiet = RunCliOnTerminal({"verify", "-q", "a_vlm"}, dir.Path());
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
}

TEST(VelmoCli, CtrlCLeavesNothingBehind) {
  if (!velmo::testing::HasPty()) GTEST_SKIP() << velmo::testing::kNoPty;
  const TestDir dir;
  // Sparse: big enough to be mid-split when the key arrives, yet costing no disk to make.
  WriteFile(dir.Path("big.bin"), "");
  fs::resize_file(FsPath(dir.Path("big.bin")), 4ULL << 30);
  // The percent sign is the first sign that progress is being shown. Then byte 3 is typed, the key
  // code of Ctrl-C, which the terminal itself turns into an interrupt.
  const Result r =
      RunCliOnTerminal({"split", "-b", "100M", "big.bin"}, dir.Path(), {{"%", "\x03"}});
  // An ordinary exit status, not death by a signal: the program has to catch the interrupt to be
  // able to clean up.
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_THAT(r.out, HasSubstr("прервано"));
  // The unfinished pieces and the folder made for them must both be gone, while the source stays.
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"big.bin"});
}

// Ctrl-C as the system delivers it (SIGINT; on Windows the console's event) once the split
// has begun to write: it stops, says so, and takes back everything, its folder included.
TEST(VelmoCli, AnInterruptMidwaySplitLeavesNothingBehind) {
  const TestDir dir;
  WriteFile(dir.Path("big.bin"), "");
  fs::resize_file(FsPath(dir.Path("big.bin")), 4ULL << 30);  // sparse, as above
  const std::string folder = dir.Path("big_vlm");
  // The function passed last tells the helper when to interrupt: once the pieces folder exists,
  // the split has begun to write. No pty is involved, so this also covers systems where the test
  // above is skipped.
  const Result r =
      velmo::testing::RunProgramAndInterrupt(Cli(), {"split", "-b", "100M", "big.bin"}, dir.Path(),
                                             [&] { return fs::exists(FsPath(folder)); });
  EXPECT_EQ(r.status, 1) << r.err;
  // This run does not go through RunCli, so its line ends have to be normalised here.
  EXPECT_THAT(WithLf(r.err), HasSubstr("velmo-cli: прервано, ничего не осталось\n"));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"big.bin"});
}

TEST(VelmoCli, AFileSizeLimitIsAnErrorThatLeavesNothing) {
  if (!velmo::testing::HasFork()) GTEST_SKIP() << velmo::testing::kNoFork;
  const TestDir dir;
  const std::string bytes = Pattern(3 << 20);
  WriteFile(dir.Path("a.bin"), bytes);

  // The limit of 1 MiB is below the piece size of 2 MiB, so the very first piece cannot be written
  // in full.
  const Result split = RunCli({"split", "-b", "2M", "a.bin"}, dir.Path(), 1 << 20);
  // By default SIGXFSZ ends a process that writes past its limit. The program has to survive it to
  // see the failed write, report the file and clean up.
  EXPECT_EQ(split.status, 1) << "not killed by SIGXFSZ";
  EXPECT_THAT(split.err,
              HasSubstr("velmo-cli: Не удалось разбить файл.\n" + dir.Path("a_vlm/001.div")));
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"a.bin"});

  // Split without the limit to get a good set of three 1 MiB pieces. Each is under the 2 MiB
  // allowed to the join, so it is only the joined file of 3 MiB that cannot be finished.
  ASSERT_EQ(RunCli({"split", "-b", "1M", "a.bin"}, dir.Path()).status, 0);
  const Result join = RunCli({"join", "a_vlm"}, dir.Path(), 2 << 20);
  EXPECT_EQ(join.status, 1);
  EXPECT_THAT(join.err,
              HasSubstr("velmo-cli: Не удалось склеить файл.\n" + dir.Path("a_vlm/a.bin")));
  // The partly written a.bin must be removed, or it could be taken for a complete file.
  EXPECT_EQ(Names(dir.Path("a_vlm")), PieceSet(3));
}

TEST(VelmoCli, JoinWritesIntoAnotherFolderWithOutput) {
  const TestDir dir;
  const std::string bytes = Pattern(3000);
  WriteFile(dir.Path("a.bin"), bytes);
  ASSERT_EQ(RunCli({"split", "-b", "1000", "a.bin"}, dir.Path()).status, 0);
  fs::create_directory(FsPath(dir.Path("out")));

  // Relative to the current folder, as every path the command takes.
  const Result r = RunCli({"join", "-o", "out", "a_vlm"}, dir.Path());
  EXPECT_EQ(r.status, 0) << r.err;
  // The printed path is the full one although -o was relative, so it can be used from any folder.
  EXPECT_EQ(r.out, dir.Path("out/a.bin") + "\n");
  EXPECT_EQ(ReadFile(dir.Path("out/a.bin")), bytes);
  EXPECT_EQ(Names(dir.Path("a_vlm")), PieceSet(3)) << "the pieces folder is left as it was";

  // The pieces folder itself, reached by another path, is joined into as without -o.
  const Result same = RunCli({"join", "-o", "./a_vlm/", "a_vlm"}, dir.Path());
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(ReadFile(dir.Path("a_vlm/a.bin")), bytes);
}

TEST(VelmoCli, SplitAsksBeforeReplacingAnotherFilesSet) {
  const TestDir dir;
  WriteFile(dir.Path("a.bin"), Pattern(3000));
  WriteFile(dir.Path("b.bin"), Pattern(2500));
  ASSERT_EQ(RunCli({"split", "-b", "1000", "-o", "set", "a.bin"}, dir.Path()).status, 0);
  // This file holds the name of the source, so an unchanged content shows that the set still
  // belongs to a.bin.
  const std::string info = ReadFile(dir.Path("set/fileinfo.inf"));

  const Result refused = RunCli({"split", "-b", "1000", "-o", "set", "b.bin"}, dir.Path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("лежат куски другого файла: «a.bin»"));
  EXPECT_THAT(refused.err, HasSubstr("нет терминала"));
  EXPECT_EQ(ReadFile(dir.Path("set/fileinfo.inf")), info) << "the earlier set stays";

  if (OnTerminalHere()) {
    // The reply is an empty line. The capital letter in the prompt marks No as the default, and
    // Enter alone must choose it.
    const Result typed_no = RunCliOnTerminal({"split", "-b", "1000", "-o", "set", "b.bin"},
                                             dir.Path(), {{"[д/Н]", "\n"}});
    EXPECT_EQ(typed_no.status, 1) << "Enter answers No";
    EXPECT_EQ(ReadFile(dir.Path("set/fileinfo.inf")), info);
  }

  const Result yes = RunCli({"split", "-y", "-b", "1000", "-o", "set", "b.bin"}, dir.Path());
  EXPECT_EQ(yes.status, 0) << yes.err;
  EXPECT_EQ(yes.out, "3\n");
  // Both sources make three pieces, 3000 and 2500 bytes cut by 1000, so the file names alone could
  // not show that the set changed hands. The recorded name can; it ends in CR LF on every system.
  EXPECT_EQ(ReadFile(dir.Path("set/fileinfo.inf")), "b.bin\r\n");
  EXPECT_EQ(Names(dir.Path("set")), PieceSet(3));
}

// A damaged piece is refused and named; only --accept-damaged (or a yes typed on the
// terminal) joins it anyway, never -y.
TEST(VelmoCli, ADamagedSetIsJoinedOnlyWithAcceptDamaged) {
  const TestDir dir;
  const std::string bytes = Pattern(3000);
  WriteFile(dir.Path("a.bin"), bytes);
  ASSERT_EQ(RunCli({"split", "-b", "1000", "a.bin"}, dir.Path()).status, 0);
  fs::remove(FsPath(dir.Path("a.bin")));
  std::string damaged = bytes;
  // Byte 1500 of the file is byte 500 of the second piece. `damaged` is therefore exactly what a
  // join that accepts the damage has to produce.
  damaged[1500] ^= 1;
  WriteFile(dir.Path("a_vlm/002.div"), damaged.substr(1000, 1000));
  const std::string target = dir.Path("a_vlm/a.bin");

  // -y agrees to replacing files but not to a damaged result, so the join still fails, writes
  // nothing and names the option that would allow it.
  const Result with_yes = RunCli({"join", "-y", "a_vlm"}, dir.Path());
  EXPECT_EQ(with_yes.status, 1);
  EXPECT_THAT(with_yes.err, HasSubstr(dir.Path("a_vlm/002.div") + "\nкусок повреждён"));
  EXPECT_THAT(with_yes.err, HasSubstr("Склеенный файл будет повреждён."));
  EXPECT_THAT(with_yes.err, HasSubstr("Ключ --accept-damaged отвечает «да»"));
  EXPECT_FALSE(fs::exists(FsPath(target)));

  if (OnTerminalHere()) {
    const Result typed_no = RunCliOnTerminal({"join", "a_vlm"}, dir.Path(), {{"[д/Н]", "\n"}});
    EXPECT_EQ(typed_no.status, 1) << typed_no.out;
    EXPECT_FALSE(fs::exists(FsPath(target)));
  }

  const Result accepted = RunCli({"join", "--accept-damaged", "a_vlm"}, dir.Path());
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  EXPECT_EQ(accepted.out, target + "\n");
  EXPECT_THAT(accepted.err, HasSubstr("— да (--accept-damaged)"));
  // The damaged byte is carried over as it stands: the result equals the original except for that
  // one bit.
  EXPECT_EQ(ReadFile(target), damaged);

  // Asked once more on the terminal, the replace question answered before is not repeated.
  if (!velmo::testing::HasPty()) GTEST_SKIP() << velmo::testing::kNoPty;
  // The join above left its file in place, so two questions are due: first whether to replace it,
  // then whether to accept the damage.
  const Result typed_yes =
      RunCliOnTerminal({"join", "a_vlm"}, dir.Path(), {{"Заменить его", "д\n"}, {"[д/Н]", "д\n"}});
  EXPECT_EQ(typed_yes.status, 0) << typed_yes.out;
  std::size_t asked = 0;
  // Stepping on by one after each match makes the search find the next occurrence instead of the
  // same one again.
  for (std::size_t at = 0; (at = typed_yes.out.find("Заменить его", at)) != std::string::npos; ++at)
    ++asked;
  EXPECT_EQ(asked, 1u) << typed_yes.out;
  EXPECT_EQ(ReadFile(target), damaged);
}

// The suggested folder name loses the name's last four characters, not bytes.
TEST(VelmoCli, TheDefaultFolderCutsCharactersNotBytes) {
  const TestDir dir;
  const std::pair<std::string, std::string> cases[] = {
      {"Отчёт12", "Отч_vlm"}, {"Отчёт1", "От_vlm"}, {"фильм.mkv", "фильм_vlm"}};
  // In UTF-8 each of these Cyrillic letters takes two bytes and a digit one. "Отчёт12" without its
  // last four characters is "Отч"; without four bytes it would be "Отчё". "Отчёт1" shows that the
  // cut does not depend on an extension.
  for (const auto& [name, folder] : cases) {
    WriteFile(dir.Path(name), Pattern(2500));
    const Result r = RunCli({"split", "-q", "-b", "1000", name}, dir.Path());
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    EXPECT_EQ(Names(dir.Path(folder)), PieceSet(3)) << name;
  }
}

}  // namespace

namespace {

// Recovery pieces from the command line: written with -r, used by repair and by join, and told
// of by verify.
TEST(VelmoCli, RecoveryPiecesRebuildLostPieces) {
  const TestDir dir;
  const std::string bytes = Pattern(20 * 4096 + 7);  // 21 pieces
  WriteFile(dir.Path("data.bin"), bytes);
  const Result split = RunCli({"split", "-b", "4K", "-r", "10%", "data.bin"}, dir.Path());
  ASSERT_EQ(split.status, 0) << split.err;
  const std::string set = dir.Path("data_vlm");
  // 10% of 21 pieces, rounded up: three volumes beside the index.
  int volumes = 0;
  // Counts the volumes by name; the index, fileinfo.par2, does not match the prefix and is checked
  // separately.
  for (const auto& e : fs::directory_iterator(FsPath(set)))
    volumes += NameOf(e.path()).starts_with("fileinfo.vol");
  EXPECT_EQ(volumes, 3);
  EXPECT_TRUE(fs::exists(FsPath(set + velmo::kSep + "fileinfo.par2")));

  fs::remove(FsPath(set + velmo::kSep + "002.div"));
  fs::remove(FsPath(set + velmo::kSep + "020.div"));
  const Result verify = RunCli({"verify", "data_vlm"}, dir.Path());
  // The set is incomplete, so verify fails even though it could be mended. It only reports;
  // rebuilding is left to repair and join.
  EXPECT_EQ(verify.status, 1);
  EXPECT_THAT(verify.err, HasSubstr("Кусков восстановления хватает"));

  const Result repair = RunCli({"repair", "data_vlm"}, dir.Path());
  ASSERT_EQ(repair.status, 0) << repair.err;
  EXPECT_THAT(repair.err, HasSubstr("Восстановлены по кускам восстановления: 002.div, 020.div."));
  // The count is that of the whole set after the repair, not of the two pieces rebuilt.
  EXPECT_EQ(repair.out, "21\n");

  // The set is complete again, so one more loss is within the three recovery pieces. This time
  // join is called directly and has to do the rebuilding itself before it copies.
  fs::remove(FsPath(set + velmo::kSep + "005.div"));
  fs::remove(FsPath(dir.Path("data.bin")));
  const Result join = RunCli({"join", "data_vlm"}, dir.Path());
  ASSERT_EQ(join.status, 0) << join.err;
  EXPECT_THAT(join.err, HasSubstr("сначала они будут восстановлены"));
  EXPECT_EQ(ReadFile(set + velmo::kSep + "data.bin"), bytes);

  // More lost than recovery can rebuild: refused, saying how many, nothing changed.
  for (const char* name : {"001.div", "003.div", "004.div", "006.div"})
    fs::remove(FsPath(set + velmo::kSep + name));
  const Result cannot = RunCli({"repair", "data_vlm"}, dir.Path());
  EXPECT_EQ(cannot.status, 1);
  // Four are missing, not five: the join also put 005.div back into the set. That is one more than
  // the three recovery pieces can replace.
  EXPECT_THAT(cannot.err, HasSubstr("потеряно или повреждено кусков: 4, а по кускам "
                                    "восстановления можно восстановить только 3"));
  // Refused as a whole: repair does not rebuild some of the pieces and leave the rest.
  EXPECT_FALSE(fs::exists(FsPath(set + velmo::kSep + "001.div")));
}

// Recovery for a set split without it, then again in place of the first: asked, -y answers.
TEST(VelmoCli, ProtectAddsRecoveryPiecesToASetThatExists) {
  const TestDir dir;
  const std::string bytes = Pattern(20 * 4096 + 7);  // 21 pieces
  WriteFile(dir.Path("data.bin"), bytes);
  ASSERT_EQ(RunCli({"split", "-b", "4K", "data.bin"}, dir.Path()).status, 0);
  const std::string set = dir.Path("data_vlm");
  const Result protect = RunCli({"protect", "-r", "2", "data_vlm"}, dir.Path());
  ASSERT_EQ(protect.status, 0) << protect.err;
  EXPECT_EQ(protect.out, "2\n");
  // PAR2 volume names give the first recovery block and the number of blocks. Counting starts at
  // 0, so vol1+1 is the second of two volumes, and vol2+1 below the third of three.
  EXPECT_TRUE(fs::exists(FsPath(set + velmo::kSep + "fileinfo.vol1+1.par2")));

  // Without a terminal the question is answered no, and nothing changes.
  const auto names = Names(set);
  // 10% of 21 pieces rounds up to 3, which would replace the two recovery pieces already there, so
  // the command has to ask.
  const Result asked = RunCli({"protect", "-r", "10%", "data_vlm"}, dir.Path());
  EXPECT_EQ(asked.status, 1);
  EXPECT_THAT(asked.err, HasSubstr("уже есть куски восстановления"));
  EXPECT_EQ(Names(set), names);
  const Result yes = RunCli({"protect", "-y", "-r", "10%", "data_vlm"}, dir.Path());
  ASSERT_EQ(yes.status, 0) << yes.err;
  EXPECT_EQ(yes.out, "3\n");
  EXPECT_TRUE(fs::exists(FsPath(set + velmo::kSep + "fileinfo.vol2+1.par2")));

  fs::remove(FsPath(set + velmo::kSep + "007.div"));
  // This takes away the recorded name along with a piece. The join at the end is given no --name
  // and must still write data.bin, so the repair has to bring the name back as well.
  fs::remove(FsPath(set + velmo::kSep + "fileinfo.inf"));
  const Result repair = RunCli({"repair", "data_vlm"}, dir.Path());
  ASSERT_EQ(repair.status, 0) << repair.err;
  EXPECT_THAT(repair.err, HasSubstr("007.div"));
  fs::remove(FsPath(dir.Path("data.bin")));
  ASSERT_EQ(RunCli({"join", "data_vlm"}, dir.Path()).status, 0);
  EXPECT_EQ(ReadFile(set + velmo::kSep + "data.bin"), bytes);
}

}  // namespace

namespace {

// -y answers the questions, never the checks: without a record that vouches, the recovery files
// decide, and a loss they cannot mend is a failure whatever -y says.
TEST(VelmoCli, YesNeverTurnsADetectableLossIntoASuccess) {
  const TestDir dir;
  const std::string bytes = Pattern(8 * 4096);
  WriteFile(dir.Path("data.bin"), bytes);
  // Eight full pieces and two recovery pieces: one damaged piece can be mended, three lost ones
  // cannot.
  ASSERT_EQ(RunCli({"split", "-q", "-b", "4K", "-r", "2", "data.bin"}, dir.Path()).status, 0);
  fs::remove(FsPath(dir.Path("data.bin")));
  const std::string set = dir.Path("data_vlm");
  // Without the record of checksums, the flipped bit in 003.div can be noticed only through the
  // recovery files, as the size of the piece does not change.
  fs::remove(FsPath(set + kSep + "fileinfo.xxh128"));
  std::string piece = ReadFile(set + kSep + "003.div");
  piece[5] ^= 1;
  WriteFile(set + kSep + "003.div", piece);
  const Result mended = RunCli({"join", "-y", "data_vlm"}, dir.Path());
  ASSERT_EQ(mended.status, 0) << mended.err;
  EXPECT_EQ(ReadFile(set + kSep + "data.bin"), bytes);
  // Removed so that the last check of this test shows what the failing join did, not what the
  // earlier one left.
  fs::remove(FsPath(set + kSep + "data.bin"));
  // Three losses against two recovery pieces, so -y has nothing it could agree to.
  for (const char* name : {"001.div", "002.div", "004.div"})
    fs::remove(FsPath(set + kSep + name));
  const Result lost = RunCli({"join", "-y", "data_vlm"}, dir.Path());
  EXPECT_EQ(lost.status, 1);
  // 003.div was mended by the join before, and the record with it.
  EXPECT_THAT(lost.err, HasSubstr("потеряно или повреждено кусков: 3"));
  EXPECT_FALSE(fs::exists(FsPath(set + kSep + "data.bin")));
}

// Other tools' sets from the command line: by folder or by any piece, named with --name, and a
// numbered split that 7-Zip and cat join.
TEST(VelmoCli, JoinsOtherToolsSetsByFolderOrPieceAndSplitsNumberedSets) {
  const TestDir dir;
  // Three full pieces and one of 11 bytes, so the numbered names run from .001 to .004.
  const std::string bytes = Pattern(3 * 4096 + 11);
  WriteFile(dir.Path("фильм.mkv"), bytes);
  const Result split = RunCli({"split", "-q", "--numbered", "-b", "4K", "-o", "n", "фильм.mkv"},
                              dir.Path());
  ASSERT_EQ(split.status, 0) << split.err;
  for (const char* name : {"фильм.mkv.001", "фильм.mkv.004", "фильм.mkv.crc", "фильм.mkv.xxh128"})
    EXPECT_TRUE(fs::exists(FsPath(dir.Path(std::string("n/") + name)))) << name;
  // A second set beside it: the folder names both, a piece picks one.
  fs::copy_file(FsPath(dir.Path("n/фильм.mkv.001")), FsPath(dir.Path("n/xaa")));
  fs::copy_file(FsPath(dir.Path("n/фильм.mkv.002")), FsPath(dir.Path("n/xab")));
  // The folder now holds two sets, and join must list both and refuse instead of choosing one.
  const Result both = RunCli({"join", "-o", "out", "n"}, dir.Path());
  EXPECT_EQ(both.status, 1);
  EXPECT_THAT(both.err, HasSubstr("«xaa…», «фильм.mkv.001…»"));
  // Any piece picks its set, not only the first, and the whole set is joined from its beginning.
  const Result by_piece = RunCli({"join", "-o", "out", "n/фильм.mkv.003"}, dir.Path());
  ASSERT_EQ(by_piece.status, 0) << by_piece.err;
  EXPECT_EQ(ReadFile(dir.Path("out/фильм.mkv")), bytes);
  // Names like xaa say nothing about the original file, so without --name there is nothing to call
  // the result.
  const Result unnamed = RunCli({"join", "-o", "out", "n/xaa"}, dir.Path());
  EXPECT_EQ(unnamed.status, 1);
  EXPECT_THAT(unnamed.err, HasSubstr("--name"));
  const Result named = RunCli({"join", "-o", "out", "--name", "два.bin", "n/xab"}, dir.Path());
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(ReadFile(dir.Path("out/два.bin")), bytes.substr(0, 8192));
}

// A recorded name the system cannot hold is refused before the copy, with --name offered: a
// near name where Windows refuses characters, the placeholder where the name is only too long.
TEST(VelmoCli, ARecordedNameTheSystemCannotHoldOffersName) {
  const TestDir dir;
  WriteFile(dir.Path("001.div"), "abc");
  WriteFile(dir.Path("002.div"), "de");
  // A set made by hand, two pieces of 3 and 2 bytes, whose recorded name has 300 characters.
  // Common file systems allow 255.
  WriteFile(dir.Path("fileinfo.inf"), std::string(300, 'a') + "\r\n");
  const Result refused = RunCli({"join", dir.Path()}, dir.Path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_THAT(refused.err, HasSubstr("слишком длинное имя"));
  // The line break is part of the expectation: the hint ends with the placeholder and does not
  // suggest a shortened name.
  EXPECT_THAT(refused.err, HasSubstr("velmo-cli join --name ИМЯ\n"));
  // The refusal comes before anything is written, so the folder holds just the three files made
  // above.
  EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"001.div", "002.div", "fileinfo.inf"}));
  if (kSep == '\\') {
    // Windows does not allow a colon in a file name, while elsewhere it is an ordinary character,
    // so this runs only there. The name is short enough, so the hint can offer a close one with
    // the colon replaced: a_b.txt.
    WriteFile(dir.Path("fileinfo.inf"), "a:b.txt\r\n");
    const Result near = RunCli({"join", dir.Path()}, dir.Path());
    EXPECT_EQ(near.status, 1);
    EXPECT_THAT(near.err, HasSubstr("velmo-cli join --name a_b.txt\n"));
  }
}

}  // namespace
