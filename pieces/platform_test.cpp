// The platform layer as the core uses it, on whichever system the tests run: one set of cases
// for both, Windows' own rules taking effect where the separator is a backslash.
#include "platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::os {
namespace {

using namespace std::string_view_literals;

// Runs the platform layer against real folders and files and compares what comes back with what
// the core relies on. A case that touches the disk makes its own TestFolder, acts through Folder
// and File, and uses Put and Get for whole files and CodeOf to turn a thrown FileError into a code
// it can compare. Where the systems differ, a table carries an expectation for both and the
// separator picks one. The case about a dying lock holder starts this same program again, and
// kIsLockChild's initialiser diverts that second run before its tests begin.
constexpr bool kWindows = kSep == '\\';

// std::filesystem takes narrow text in the ANSI code page on Windows; UTF-8 goes in as char8_t.
std::filesystem::path FsPath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// CreateNew refuses a taken name, so a second Put under one name throws instead of overwriting.
// Close is called by hand because it reports a failure, which the destructor would drop.
void Put(const Folder& folder, std::string_view name, std::string_view bytes) {
  File file = folder.CreateNew(name);
  file.Write(bytes.data(), bytes.size());
  file.Close();
}

// Sizes the buffer from the file's state, then cuts it to what ReadAt really delivered, so a short
// read gives a shorter string and not trailing zero bytes. An empty file gives "".
std::string Get(const Folder& folder, std::string_view name) {
  const File file = folder.OpenForReading(name);
  std::string bytes(static_cast<std::size_t>(file.State().size), '\0');
  bytes.resize(file.ReadAt(bytes.data(), bytes.size(), 0));
  return bytes;
}

// The code of the FileError `action` throws, or kNone when it throws none.
ErrorCode CodeOf(const std::function<void()>& action) {
  // Another kind of exception is let through and fails the calling test, so it cannot pass for
  // kNone.
  try {
    action();
  } catch (const FileError& e) {
    return e.code();
  }
  return ErrorCode::kNone;
}

// A new folder under the system's temporary folder, removed with everything in it.
class TestFolder {
 public:
  // base.Path() ends in a separator and CreateUniqueFolder returns the bare name it made, so the
  // two join directly. path_ therefore has no closing separator, while folder_.Path() has one.
  TestFolder() {
    const std::u8string temp = std::filesystem::temp_directory_path().u8string();
    const Folder base = Folder::Open(std::string(temp.begin(), temp.end()));
    path_ = base.Path() + base.CreateUniqueFolder("velmo-platform-test-");
    folder_ = Folder::Open(path_);
  }
  ~TestFolder() {
    // Let go of the folder first, so that nothing held through folder_ is in use when the tree is
    // removed.
    folder_ = Folder();
    // The overload taking an error code keeps a failed removal from throwing out of the
    // destructor; the folder is then left behind.
    std::error_code ec;
    std::filesystem::remove_all(FsPath(path_), ec);
  }
  // A copy would remove the same tree a second time, while the other object still used it.
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const Folder* operator->() const { return &folder_; }
  const Folder& operator*() const { return folder_; }
  std::string Path() const { return path_; }
  // Built on folder_.Path() and not on path_, because that one already ends in the separator.
  std::string Path(std::string_view name) const { return folder_.Path() + std::string(name); }

 private:
  std::string path_;
  Folder folder_;
};

TEST(Platform, WritesGoOnWherePositionedWritesLeaveThem) {
  TestFolder dir;
  File file = dir->CreateNew("a.bin");
  file.Write("hello world", 11);
  // A positioned write leaves the place where Write goes on alone: it stays at 11, so the "!"
  // below lands after "world" and the size becomes 12. Had it moved to 2, the "!" would have
  // overwritten the first "l".
  file.WriteAt("HE", 2, 0);
  file.Write("!", 1);
  file.Sync();
  EXPECT_EQ(file.State().size, 12);
  file.Close();

  const File in = dir->OpenForReading("a.bin");
  // Reading past the end is no error: from offset 6, 32 bytes are asked for and the 6 that remain
  // arrive; at the end (12) or beyond it (100) the count is 0.
  const struct {
    std::int64_t offset;
    std::size_t size;
    std::string_view bytes;
  } reads[] = {{0, 12, "HEllo world!"}, {6, 32, "world!"}, {12, 4, ""}, {100, 4, ""}};
  for (const auto& r : reads) {
    // Must hold the largest size in the table, 32.
    char buffer[32];
    EXPECT_EQ(std::string_view(buffer, in.ReadAt(buffer, r.size, r.offset)), r.bytes) << r.offset;
  }
  EXPECT_EQ(CodeOf([&] { dir->CreateNew("a.bin"); }), ErrorCode::kExists);
  EXPECT_EQ(Get(*dir, "a.bin"), "HEllo world!");
}

TEST(Platform, RenamesReplaceOrRefuseATakenName) {
  TestFolder dir;
  dir->CreateFolder("sub");
  const Folder sub = dir->OpenFolder("sub");
  // The content of each file is its first name, so it shows later which file ended up where.
  for (const char* name : {"a", "b", "c"}) Put(*dir, name, name);

  dir->Rename("a", *dir, "b");
  EXPECT_EQ(dir->KindOf("a"), Kind::kNone);
  EXPECT_EQ(Get(*dir, "b"), "a");
  // A taken target is an answer here, false, and not an exception; both files must keep their
  // content.
  EXPECT_FALSE(dir->RenameNoReplace("c", *dir, "b"));
  EXPECT_EQ(Get(*dir, "b"), "a");
  EXPECT_EQ(Get(*dir, "c"), "c");
  EXPECT_TRUE(dir->RenameNoReplace("c", sub, "c"));
  EXPECT_EQ(Get(sub, "c"), "c");

  // What we hold open, or what is read-only, is renamed, replaced and removed all the same.
  std::filesystem::permissions(FsPath(sub.Path() + "c"), std::filesystem::perms::owner_read);
  {
    // Kept open across the rename and the removal. The block ends before "c" is looked for again,
    // since without POSIX removal semantics Windows keeps a removed name until its last handle
    // closes.
    const File open = dir->OpenForReading("b");
    dir->Rename("b", sub, "c");
    EXPECT_EQ(Get(sub, "c"), "a");
    // The file that was "b" replaced the read-only one and brought its own permissions, so the
    // flag is set again to test removal as well.
    std::filesystem::permissions(FsPath(sub.Path() + "c"), std::filesystem::perms::owner_read);
    sub.RemoveFile("c");
  }
  EXPECT_EQ(sub.KindOf("c"), Kind::kNone);
  // Succeeds only if "sub" is really empty, which confirms the removal above.
  dir->RemoveEmptyFolder("sub");
  EXPECT_TRUE(dir->List().empty());
}

TEST(Platform, ListsNamesAsTheyWereMadeWithTheirKinds) {
  TestFolder dir;
  const std::string cyrillic = "Фильм «Весна» ёЁ.avi";
  Put(*dir, "001.div", "x");
  Put(*dir, cyrillic, "abc");
  dir->CreateFolder("Папка");
  const std::string unique = dir->CreateUniqueFolder(".velmo-");

  std::vector<std::pair<std::string, Kind>> listed;
  for (const Folder::Entry& e : dir->List()) listed.emplace_back(e.name, e.kind);
  // List promises no order, so both sides are sorted before they are compared.
  std::sort(listed.begin(), listed.end());
  std::vector<std::pair<std::string, Kind>> expected = {{"001.div", Kind::kFile},
                                                        {cyrillic, Kind::kFile},
                                                        {"Папка", Kind::kFolder},
                                                        {unique, Kind::kFolder}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  // 7 is the length of ".velmo-": the unique name has to add something to its prefix.
  EXPECT_TRUE(unique.starts_with(".velmo-") && unique.size() > 7) << unique;

  for (const auto& [name, kind] : expected) {
    EXPECT_EQ(dir->KindOf(name), kind) << name;
    EXPECT_EQ(KindOf(dir.Path(name)), kind) << name;
  }
  EXPECT_EQ(dir->KindOf("missing"), Kind::kNone);
  EXPECT_EQ(KindOf(dir.Path("missing")), Kind::kNone);
  EXPECT_EQ(Get(*dir, cyrillic), "abc");
  EXPECT_EQ(dir->StateOf(cyrillic)->size, 3);
  EXPECT_EQ(dir->StateOf("missing"), std::nullopt);
  EXPECT_EQ(dir->OpenFolder("Папка").Path(), dir->Path() + "Папка" + kSep);
}

TEST(Platform, PathsLongerThanTheOldLimitWork) {
  TestFolder dir;
  // Each level adds 61 characters with its separator, so six add 366 to the temporary path, well
  // past the classic Windows limit of 260.
  const std::string level(60, 'd');
  std::string path = dir.Path();
  for (int i = 0; i < 6; ++i) {
    // Opens the parent by its whole path at each step, so opening and creating are tried at
    // growing lengths, not just at the end.
    Folder::Open(path).CreateFolder(level);
    path += kSep + level;
  }
  ASSERT_GT(path.size(), 360u);
  const Folder deep = Folder::Open(path);
  Put(deep, "001.div", "deep");
  EXPECT_EQ(Get(deep, "001.div"), "deep");
  EXPECT_EQ(deep.List().size(), 1u);
  EXPECT_EQ(KindOf(path + kSep + "001.div"), Kind::kFile);
}

TEST(Platform, IdentityIsTheFileNotItsName) {
  TestFolder dir;
  Put(*dir, "a", "same");
  Put(*dir, "copy", "same");
  std::filesystem::create_hard_link(FsPath(dir.Path("a")), FsPath(dir.Path("link")));

  // Taken after the link is made: on POSIX systems adding a link updates the file's change time,
  // and an earlier state might not equal the one read through "link" below.
  const FileState a = *dir->StateOf("a");
  EXPECT_EQ(dir->StateOf("link")->id, a.id);
  EXPECT_NE(dir->StateOf("copy")->id, a.id);
  EXPECT_EQ(OpenForReading(dir.Path("link")).State(), a);
  EXPECT_NE(a.modified_ns, 0);

  File more = dir->CreateNew("b");
  const FileState before = more.State();
  more.Write("x", 1);
  // The size goes from 0 to 1, so the states differ even if the clock has not moved between them.
  EXPECT_NE(more.State(), before);
  EXPECT_EQ(more.State().id, before.id);
}

TEST(Platform, TheLockIsTheFoldersWhateverPathReachedIt) {
  TestFolder dir;
  dir->CreateFolder("sub");
  // Two separate Folder objects reach one folder by different routes, a full path and a name
  // inside the parent. The lock has to see them as the same.
  const Folder one = Folder::Open(dir.Path("sub"));
  const Folder other = dir->OpenFolder("sub");
  {
    const FolderLock held = one.TryLock(true);
    ASSERT_TRUE(held.Held());
    EXPECT_FALSE(other.TryLock(true).Held());
    EXPECT_FALSE(other.TryLock(false).Held());
  }
  {
    const FolderLock reading = one.TryLock(false);
    const FolderLock also = other.TryLock(false);
    EXPECT_TRUE(reading.Held() && also.Held());
    // Refused although `one` itself has one of the shared locks: a shared lock is not upgraded.
    EXPECT_FALSE(one.TryLock(true).Held());
  }
  // Both shared locks ended with their block. This one is a temporary, released at the end of the
  // statement.
  EXPECT_TRUE(other.TryLock(true).Held());
  EXPECT_TRUE(one.List().empty());
}

// The child of the next test: with its variable set, the test program holds "free", tries
// "held", writes what it found and dies holding its lock, before any test runs.
constexpr const char* kLockChild = "VELMO_PLATFORM_LOCK_CHILD";
// Initialised while the program starts, before main. Without the variable it is false and the
// tests run as usual; with it the lambda never returns.
const bool kIsLockChild = [] {
  const char* path = std::getenv(kLockChild);
  if (path == nullptr) return false;
  const Folder folder = Folder::Open(path);
  const FolderLock mine = folder.OpenFolder("free").TryLock(true);
  const bool theirs = folder.OpenFolder("held").TryLock(true).Held();
  Put(folder, "result", std::string(mine.Held() ? "mine" : "-") + (theirs ? " theirs" : " -"));
  // Ends the process without running destructors, so `mine` is not released by our code and
  // freeing it is left to the system. The 0 is what the parent checks for.
  std::_Exit(0);
}();

TEST(Platform, TheLockIsFreedWhenItsHolderDies) {
  ASSERT_FALSE(kIsLockChild);
  TestFolder dir;
  dir->CreateFolder("held");
  dir->CreateFolder("free");
  // The Folder is a temporary and is gone after this line; the lock must outlive it.
  const FolderLock held = dir->OpenFolder("held").TryLock(true);
  ASSERT_TRUE(held.Held());

  const std::string program = ::testing::internal::GetArgvs().at(0);
  // The variable is set for the child's shell alone. The filter excludes every test, so a child
  // that missed the variable would run none, this one included, and the absent "result" would fail
  // the case.
  const std::string command = kWindows ? "set \"" + std::string(kLockChild) + "=" + dir.Path() +
                                             "\" && \"" + program + "\" --gtest_filter=-*"
                                       : std::string(kLockChild) + "='" + dir.Path() + "' '" +
                                             program + "' --gtest_filter=-*";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // The child got "free" but not "held", which this process still holds. std::system has waited
  // for it, so the file is complete and the child is dead by now.
  EXPECT_EQ(Get(*dir, "result"), "mine -");
  EXPECT_TRUE(dir->OpenFolder("free").TryLock(true).Held());
}

TEST(Platform, NamesTheSystemRefusesAreRefusedWithItsReason) {
  // Some names sit just beside a rule: COM10 and LPT are no devices, as exactly one digit must
  // follow, while "aux .div" is one, since the extension and then the spaces before it are
  // dropped. "a\0b" needs the sv suffix: without it the text would end at "a", a valid name.
  const struct {
    std::string_view name;
    bool on_posix;
    bool on_windows;
  } cases[] = {
      {"001.div", true, true},      {"Фильм «Весна».avi", true, true},
      {".velmo-stage", true, true}, {"CONSOLE", true, true},
      {"COM10", true, true},        {"LPT", true, true},
      {"", false, false},           {".", false, false},
      {"..", false, false},         {"a/b", false, false},
      {"a\0b"sv, false, false},     {"a\\b", true, false},
      {"a:b", true, false},         {"a*b", true, false},
      {"a?b", true, false},         {"a\"b", true, false},
      {"a<b", true, false},         {"a>b", true, false},
      {"a|b", true, false},         {"a\tb", true, false},
      {"name.", true, false},       {"name ", true, false},
      {"CON", true, false},         {"con.txt", true, false},
      {"Nul", true, false},         {"aux .div", true, false},
      {"COM1.div", true, false},    {"lpt9", true, false},
      {"PRN.tar.gz", true, false},
  };
  TestFolder dir;
  for (const auto& c : cases) {
    const std::string name(c.name);
    const bool valid = kWindows ? c.on_windows : c.on_posix;
    const std::string reason = InvalidNameReason(name);
    EXPECT_EQ(IsValidFileName(name), valid) << name;
    EXPECT_EQ(reason.empty(), valid) << name;
    if (valid) {
      // Put refuses a taken name, so the valid names in the table must differ from one another as
      // the system compares them.
      Put(*dir, name, "x");
      EXPECT_EQ(dir->KindOf(name), Kind::kFile) << name;
      continue;
    }
    // Refused on Windows alone: the reason says so.
    EXPECT_TRUE(reason.starts_with(c.on_posix ? "недопустимое имя файла в Windows: "
                                              : "недопустимое имя файла"))
        << name << ": " << reason;
    // The call itself must refuse the name with the very text InvalidNameReason gives.
    try {
      dir->CreateNew(name);
      ADD_FAILURE() << "created " << name;
    } catch (const FileError& e) {
      EXPECT_EQ(e.reason(), reason);
    }
  }
  if (kWindows) {
    EXPECT_EQ(InvalidNameReason("con.txt"),
              "недопустимое имя файла в Windows: «CON» — имя устройства");
    EXPECT_EQ(InvalidNameReason("a:b"), "недопустимое имя файла в Windows: в имени есть знак «:»");
  }
}

TEST(Platform, NamesAreTheSameAsTheSystemComparesThem) {
  // The pair \xff and \xfe is not valid UTF-8. A lenient conversion would turn both into the same
  // replacement character and call them equal; they must stay different.
  const struct {
    std::string_view a, b;
    bool on_posix, on_windows;
  } cases[] = {
      {"001.div", "001.div", true, true}, {"001.DIV", "001.div", false, true},
      {"Фильм", "ФИЛЬМ", false, true},    {"a", "b", false, false},
      {"\xff", "\xfe", false, false},     {"fileinfo.inf", "fileinfo.inf ", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SameName(c.a, c.b), kWindows ? c.on_windows : c.on_posix) << c.a << " " << c.b;
}

TEST(Platform, Windows1251BecomesUtf8) {
  EXPECT_EQ(FromWindows1251("\xcf\xf0\xe8\xe2\xe5\xf2"), "Привет");
  EXPECT_EQ(FromWindows1251("abc\xb8\xa8.txt"), "abcёЁ.txt");
  EXPECT_EQ(FromWindows1251(""), "");
  // One unassigned byte refuses the whole text, unlike empty input, which converts to an empty
  // string.
  EXPECT_EQ(FromWindows1251("a\x98"), std::nullopt);
}

TEST(Platform, FailuresCarryTheirKindAndReason) {
  TestFolder dir;
  dir->CreateFolder("sub");
  Put(*dir, "file", "x");
  try {
    OpenForReading(dir.Path("missing"));
    ADD_FAILURE();
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), ErrorCode::kNotFound);
    EXPECT_EQ(e.reason(), "файл не найден");
    EXPECT_EQ(e.path(), dir.Path("missing"));
  }
  // The actions share "file" and "sub" and run in order, so a row that succeeded could change what
  // later rows find.
  const struct {
    const char* what;
    std::function<void()> action;
    ErrorCode code;
  } cases[] = {
      {"read a folder", [&] { dir->OpenForReading("sub"); }, ErrorCode::kIsFolder},
      {"read a missing file", [&] { dir->OpenForReading("missing"); }, ErrorCode::kNotFound},
      {"open a file as a folder", [&] { Folder::Open(dir.Path("file")); }, ErrorCode::kNotFolder},
      {"open a missing folder", [&] { Folder::Open(dir.Path("missing")); }, ErrorCode::kNotFound},
      {"open no folder", [&] { Folder::Open(""); }, ErrorCode::kNotFound},
      {"enter a file", [&] { dir->OpenFolder("file"); }, ErrorCode::kNotFolder},
      {"make a taken folder", [&] { dir->CreateFolder("file"); }, ErrorCode::kExists},
      {"rename a missing file", [&] { dir->Rename("missing", *dir, "x"); }, ErrorCode::kNotFound},
      {"replace a folder by a file", [&] { dir->Rename("file", *dir, "sub"); },
       ErrorCode::kIsFolder},
      {"remove a missing file", [&] { dir->RemoveFile("missing"); }, ErrorCode::kNotFound},
      {"remove a folder as a file", [&] { dir->RemoveFile("sub"); }, ErrorCode::kIsFolder},
  };
  for (const auto& c : cases) EXPECT_EQ(CodeOf(c.action), c.code) << c.what;

  // The rest give the system's own text, as one line.
  dir->CreateFolder("full");
  Put(dir->OpenFolder("full"), "file", "x");
  try {
    // A folder that is not empty has no code of its own, so it comes out as kOther with the
    // system's wording.
    dir->RemoveEmptyFolder("full");
    ADD_FAILURE();
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), ErrorCode::kOther);
    EXPECT_FALSE(e.reason().empty());
    EXPECT_EQ(e.reason().find_first_of("\r\n"), std::string::npos) << e.reason();
    EXPECT_NE(e.reason().back(), '.') << e.reason();
  }
}

TEST(Platform, TheSystemsFacts) {
  TestFolder dir;
  const std::string current = CurrentFolder();
  EXPECT_EQ(current.back(), kSep);
  EXPECT_TRUE(IsAbsolute(current)) << current;
  EXPECT_TRUE(IsAbsolute(dir.Path()));
  EXPECT_FALSE(IsAbsolute(std::string("a") + kSep + "b"));
  EXPECT_FALSE(IsAbsolute(""));
  EXPECT_GT(dir->FreeBytes(), 0);
  const std::int64_t block = dir->BlockBytes();
  // A power of two has a single bit set, which block - 1 clears: 4096 & 4095 is 0, but 4608 & 4607
  // is 4096.
  EXPECT_TRUE(block >= 512 && (block & (block - 1)) == 0) << block;
  EXPECT_GE(PageSize(), 4096u);
  EXPECT_NO_THROW(dir->Sync());
  EXPECT_NO_THROW(IgnoreFileSizeSignal());
}

}  // namespace
}  // namespace velmo::os

namespace {

// A name the system refuses gets a near one it takes; one it takes stays as it is.
TEST(Platform, SuggestedNamesAreOnesTheSystemTakes) {
  // A refused character becomes one underscore, a device name gets one in front, and an empty name
  // or ".." turns into a lone "_".
  const struct {
    const char* name;
    const char* posix;
    const char* windows;
  } cases[] = {
      {"фильм.mkv", "фильм.mkv", "фильм.mkv"}, {"a/b", "a_b", "a_b"},
      {"", "_", "_"},                          {"..", "_", "_"},
      {"a:b.txt", "a:b.txt", "a_b.txt"},       {"CON.txt", "CON.txt", "_CON.txt"},
      {"name.", "name.", "name_"},             {"trail ", "trail ", "trail_"},
      {"что?.doc", "что?.doc", "что_.doc"},
  };
  for (const auto& c : cases) {
    const std::string suggested = velmo::os::SuggestedName(c.name);
    EXPECT_EQ(suggested, velmo::kSep == '\\' ? c.windows : c.posix) << c.name;
    EXPECT_TRUE(velmo::os::IsValidFileName(suggested)) << c.name;
  }
}

}  // namespace
