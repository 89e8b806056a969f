// velmo-cli on a Windows console, as a user sees it: the test makes a console of its own, runs
// the program on it, types on it and reads back the characters it shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "system.h"
#include "test_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using velmo::testing::FsPath;
using velmo::testing::NameOf;
using velmo::testing::Pattern;
using velmo::testing::ReadFile;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), n);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), n, nullptr, nullptr);
  return text;
}

const std::string& Cli() {
  static const std::string path = velmo::testing::ProgramBesideThis("velmo-cli");
  return path;
}

std::string Cmd() {
  wchar_t folder[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
  return Utf8(std::wstring(folder, n) + L"\\cmd.exe");
}

// Typed once the console shows `cue`: characters, "\r" for Enter, "\x03" for Ctrl-C.
struct Key {
  std::string cue;
  std::string keys;
};

struct Shown {
  int status = -1;
  std::string screen;               // the console's rows at the end, trailing blanks cut
  std::vector<std::string> at_cue;  // the screen when each cue was seen
};

// The handler the test keeps while its Ctrl-C reaches the program: the test itself stays.
BOOL WINAPI IgnoreCtrlC(DWORD event) { return event == CTRL_C_EVENT; }

// A console of this process's own for one run, with `code_page` as its code page for input
// and output; the process's own console (if any) and standard handles come back afterwards.
class OwnConsole {
 public:
  explicit OwnConsole(UINT code_page) {
    for (int i = 0; i < 3; ++i) saved_[i] = ::GetStdHandle(kStd[i]);
    ::FreeConsole();
    ready_ = ::AllocConsole() != 0;
    if (!ready_) return;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    in_ = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        &sa, OPEN_EXISTING, 0, nullptr);
    out_ = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    ready_ = in_ != INVALID_HANDLE_VALUE && out_ != INVALID_HANDLE_VALUE &&
             ::SetConsoleOutputCP(code_page) && ::SetConsoleCP(code_page) &&
             ::SetConsoleScreenBufferSize(out_, COORD{200, 400});
  }

  ~OwnConsole() {
    for (const HANDLE h : {in_, out_})
      if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    ::FreeConsole();
    ::AttachConsole(ATTACH_PARENT_PROCESS);
    for (int i = 0; i < 3; ++i) ::SetStdHandle(kStd[i], saved_[i]);
  }

  OwnConsole(const OwnConsole&) = delete;
  OwnConsole& operator=(const OwnConsole&) = delete;

  bool ready() const { return ready_; }

  // What the console shows, row by row.
  std::string Screen() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(out_, &info)) return {};
    const int width = info.dwSize.X, rows = info.dwCursorPosition.Y + 1;
    std::wstring cells(static_cast<std::size_t>(width) * rows, L' ');
    DWORD n = 0;
    ::ReadConsoleOutputCharacterW(out_, cells.data(), static_cast<DWORD>(cells.size()), COORD{0, 0},
                                  &n);
    std::wstring screen;
    for (int row = 0; row < rows; ++row) {
      std::wstring line = cells.substr(static_cast<std::size_t>(row) * width, width);
      line.erase(line.find_last_not_of(L' ') + 1);
      screen += line + L'\n';
    }
    while (screen.size() > 1 && screen[screen.size() - 2] == L'\n') screen.pop_back();
    return Utf8(screen);
  }

  // Types `keys` as key presses on the console's input.
  void Type(const std::string& keys) const {
    std::vector<INPUT_RECORD> records;
    for (const wchar_t c : Wide(keys)) {
      for (const BOOL down : {TRUE, FALSE}) {
        INPUT_RECORD r{};
        r.EventType = KEY_EVENT;
        r.Event.KeyEvent.bKeyDown = down;
        r.Event.KeyEvent.wRepeatCount = 1;
        r.Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
        r.Event.KeyEvent.uChar.UnicodeChar = c;
        records.push_back(r);
      }
    }
    DWORD n = 0;
    ::WriteConsoleInputW(in_, records.data(), static_cast<DWORD>(records.size()), &n);
  }

  // Runs the program on this console with its standard handles there, typing `keys` in turn.
  Shown Run(const std::string& program, const std::vector<std::string>& args,
            const std::string& cwd, const std::vector<Key>& keys) {
    Shown shown;
    std::wstring command_line = L'"' + Wide(program) + L'"';
    for (const std::string& a : args)
      command_line += a.find(' ') == std::string::npos ? L' ' + Wide(a) : L" \"" + Wide(a) + L'"';
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_;
    startup.hStdOutput = out_;
    startup.hStdError = out_;
    PROCESS_INFORMATION process{};
    const std::wstring folder = Wide(cwd);
    if (!::CreateProcessW(Wide(program).c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                          nullptr, folder.c_str(), &startup, &process))
      return shown;
    ::SetConsoleCtrlHandler(IgnoreCtrlC, TRUE);
    std::size_t next = 0, seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (::WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::TerminateProcess(process.hProcess, 137);
        break;
      }
      if (next == keys.size()) continue;
      const std::string screen = Screen();
      if (screen.find(keys[next].cue, seen) == std::string::npos) continue;
      seen = screen.size();
      shown.at_cue.push_back(screen);
      if (keys[next].keys == "\x03")
        ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
      else
        Type(keys[next].keys);
      ++next;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(process.hProcess, &code)) shown.status = static_cast<int>(code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // The event reaches this process too, on a thread of its own: gone before the handler.
    ::Sleep(100);
    ::SetConsoleCtrlHandler(IgnoreCtrlC, FALSE);
    shown.screen = Screen();
    return shown;
  }

 private:
  static constexpr DWORD kStd[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE saved_[3] = {};
  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  bool ready_ = false;
};

// velmo-cli on a new console of `code_page`.
Shown OnConsole(UINT code_page, const std::vector<std::string>& args, const std::string& cwd,
                const std::vector<Key>& keys = {}) {
  OwnConsole console(code_page);
  if (!console.ready()) return {};
  return console.Run(Cli(), args, cwd, keys);
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(FsPath(folder))) names.insert(NameOf(e.path()));
  return names;
}

// Russian Windows' OEM and ANSI code pages, a Western one, and UTF-8 (chcp 65001).
constexpr UINT kCodePages[] = {866, 1251, 437, CP_UTF8};

TEST(VelmoCliOnConsole, RussianReadsRightWhateverTheCodePage) {
  const TestDir dir;
  for (const UINT code_page : kCodePages) {
    const std::string on = "code page " + std::to_string(code_page);
    const Shown usage = OnConsole(code_page, {}, dir.Path());
    EXPECT_EQ(usage.status, 2) << on;
    EXPECT_THAT(usage.screen, HasSubstr("velmo-cli: не указана команда: split, join, verify или "
                                        "repair\nПодробнее: velmo-cli --help\n"))
        << on << "\n"
        << usage.screen;

    const Shown help = OnConsole(code_page, {"--help"}, dir.Path());
    EXPECT_EQ(help.status, 0) << on;
    EXPECT_THAT(help.screen, HasSubstr("Использование:\n  velmo-cli split [-b РАЗМЕР]")) << on;
    EXPECT_THAT(help.screen, HasSubstr("  velmo-cli join фильм_vlm                    файл "
                                       "фильм_vlm\\фильм.mkv\n"))
        << on;

    // Started by cmd, which the code page was set for with chcp.
    OwnConsole console(code_page);
    ASSERT_TRUE(console.ready());
    const Shown by_cmd =
        console.Run(Cmd(), {"/c", Cli(), "split", "нет такого.bin"}, dir.Path(), {});
    EXPECT_EQ(by_cmd.status, 1) << on;
    EXPECT_THAT(by_cmd.screen, HasSubstr("velmo-cli: Не удалось разбить файл.")) << on << "\n"
                                                                                 << by_cmd.screen;
  }
  EXPECT_TRUE(fs::is_empty(FsPath(dir.Path())));
}

// The question, the answer typed in Russian (read back as UTF-16 from the console), and the
// count printed on standard output.
TEST(VelmoCliOnConsole, AQuestionIsAskedAndAnsweredInRussian) {
  const TestDir dir;
  WriteFile(dir.Path("a.bin"), Pattern(3000));
  WriteFile(dir.Path("b.bin"), Pattern(2500));
  ASSERT_EQ(OnConsole(866, {"split", "-q", "-b", "1000", "-o", "set", "a.bin"}, dir.Path()).status,
            0);

  const std::vector<std::string> again = {"split", "-b", "1000", "-o", "set", "b.bin"};
  const Shown no = OnConsole(866, again, dir.Path(), {{"[д/Н]", "\r"}});
  EXPECT_EQ(no.status, 1) << no.screen;
  EXPECT_EQ(ReadFile(dir.Path("set/fileinfo.inf")), "a.bin\r\n") << "Enter answers No";

  const Shown yes = OnConsole(866, again, dir.Path(), {{"[д/Н]", "да\r"}});
  EXPECT_EQ(yes.status, 0) << yes.screen;
  EXPECT_THAT(yes.screen, HasSubstr("лежат куски другого файла: «a.bin»")) << yes.screen;
  EXPECT_THAT(yes.screen, HasSubstr("[д/Н] да\n3\n")) << yes.screen;
  EXPECT_EQ(ReadFile(dir.Path("set/fileinfo.inf")), "b.bin\r\n");
}

// The progress line in the window's units while a split runs; Ctrl-C stops it, the line goes
// and the notice stays.
TEST(VelmoCliOnConsole, ProgressAndCtrlC) {
  const TestDir dir;
  WriteFile(dir.Path("big.bin"), "");
  fs::resize_file(FsPath(dir.Path("big.bin")), 4ULL << 30);  // sparse
  const Shown r = OnConsole(866, {"split", "-b", "100M", "big.bin"}, dir.Path(), {{"%  ", "\x03"}});
  EXPECT_EQ(r.status, 1) << r.screen;
  ASSERT_EQ(r.at_cue.size(), 1u) << r.screen;
  EXPECT_THAT(r.at_cue[0], HasSubstr(" из 4,0 ГБ")) << r.at_cue[0];
  EXPECT_THAT(r.screen, HasSubstr("velmo-cli: прервано, ничего не осталось\n")) << r.screen;
  EXPECT_THAT(r.screen, Not(HasSubstr("%  "))) << "the progress line is taken off";
  EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"big.bin"});
}

}  // namespace
