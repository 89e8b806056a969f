// velmo-cli on a Windows console, as a user sees it: the test makes a console of its own, runs
// the program on it, types on it and reads back the characters it shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "system.h"
#include "test_dir.h"
#include "wide_text.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using velmo::os::Utf8;
using velmo::os::Wide;
using velmo::testing::FsPath;
using velmo::testing::NameOf;
using velmo::testing::Pattern;
using velmo::testing::ReadFile;
using velmo::testing::TestDir;
using velmo::testing::WriteFile;

const std::string& Cli() {
  static const std::string path = velmo::testing::ProgramBesideThis("velmo-cli");
  return path;
}

std::string Cmd() {
  wchar_t folder[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH);
  return Utf8(std::wstring(folder, n) + L"\\cmd.exe");
}

// Typed once the console shows `cue`, as a terminal sends it: characters in UTF-8, "\r" for
// Enter; "\x03" is Ctrl-C, sent as the console's event by console_host.
struct Key {
  std::string cue;
  std::string keys;
};

struct Shown {
  int status = -1;
  std::string screen;               // the console's rows at the end, trailing blanks cut
  std::vector<std::string> at_cue;  // the screen when each cue was seen
};

// The screen console_host saved last; empty before its first.
std::string SavedScreen(const std::string& path) {
  std::error_code error;
  return fs::exists(FsPath(path), error) ? ReadFile(path) : std::string();
}

// A pseudo console's functions, found at run time: older Windows have none.
using CreatePseudoConsoleFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
using ClosePseudoConsoleFn = void(WINAPI*)(void*);
constexpr DWORD_PTR kPseudoConsoleAttribute = 0x00020016;  // PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE

// Runs `program` with `args` in `cwd` on a new pseudo console of 200 columns and 150 rows whose
// code page is `code_page`, through console_host, and types `keys` in turn.
Shown OnConsoleRun(UINT code_page, const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd, const std::vector<Key>& keys) {
  Shown shown;
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  const auto create = reinterpret_cast<CreatePseudoConsoleFn>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "CreatePseudoConsole")));
  const auto close = reinterpret_cast<ClosePseudoConsoleFn>(
      reinterpret_cast<void*>(::GetProcAddress(kernel, "ClosePseudoConsole")));
  if (create == nullptr || close == nullptr) return shown;
  HANDLE in_read, in_write, out_read, out_write;
  if (!::CreatePipe(&in_read, &in_write, nullptr, 0)) return shown;
  if (!::CreatePipe(&out_read, &out_write, nullptr, 0)) return shown;
  void* console = nullptr;
  if (FAILED(create(COORD{200, 150}, in_read, out_write, 0, &console))) return shown;
  // What the console sends to its terminal is read and let go: it would block on a full pipe.
  std::thread drain([out_read] {
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(out_read, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    }
  });

  const TestDir capture;
  const std::string screen_file = capture.Path("screen");
  std::wstring command_line = L'"' + Wide(velmo::testing::ProgramBesideThis("console_host")) + L'"';
  for (const std::string& a :
       std::vector<std::string>{screen_file, std::to_string(code_page), program})
    command_line += L" \"" + Wide(a) + L'"';
  for (const std::string& a : args) command_line += L" \"" + Wide(a) + L'"';
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> list_bytes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
  ::InitializeProcThreadAttributeList(list, 1, 0, &size);
  ::UpdateProcThreadAttribute(list, 0, kPseudoConsoleAttribute, console, sizeof console, nullptr,
                              nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = list;
  PROCESS_INFORMATION process{};
  const std::wstring folder = Wide(cwd);
  if (::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE,
                       EXTENDED_STARTUPINFO_PRESENT, nullptr, folder.c_str(), &startup.StartupInfo,
                       &process)) {
    std::size_t next = 0, seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (::WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::TerminateProcess(process.hProcess, 137);
        break;
      }
      if (next == keys.size()) continue;
      const std::string screen = SavedScreen(screen_file);
      if (screen.find(keys[next].cue, seen) == std::string::npos) continue;
      seen = screen.size();
      shown.at_cue.push_back(screen);
      if (keys[next].keys == "\x03") {
        WriteFile(screen_file + ".ctrl-c", "");
      } else {
        DWORD n = 0;
        ::WriteFile(in_write, keys[next].keys.data(), static_cast<DWORD>(keys[next].keys.size()),
                    &n, nullptr);
      }
      ++next;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (::GetExitCodeProcess(process.hProcess, &code)) shown.status = static_cast<int>(code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    shown.screen = SavedScreen(screen_file);
  }
  ::DeleteProcThreadAttributeList(list);
  close(console);
  for (const HANDLE h : {in_read, in_write, out_write}) ::CloseHandle(h);
  drain.join();
  ::CloseHandle(out_read);
  return shown;
}

// velmo-cli on a new console of `code_page`.
Shown OnConsole(UINT code_page, const std::vector<std::string>& args, const std::string& cwd,
                const std::vector<Key>& keys = {}) {
  return OnConsoleRun(code_page, Cli(), args, cwd, keys);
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
    EXPECT_THAT(usage.screen, HasSubstr("velmo-cli: не указана команда: split, join, verify, "
                                        "repair или protect\nПодробнее: velmo-cli --help\n"))
        << on << "\n"
        << usage.screen;

    const Shown help = OnConsole(code_page, {"--help"}, dir.Path());
    EXPECT_EQ(help.status, 0) << on;
    EXPECT_THAT(help.screen, HasSubstr("Использование:\n  velmo-cli split [-b РАЗМЕР]")) << on;
    EXPECT_THAT(help.screen, HasSubstr("  velmo-cli join фильм_vlm                    файл "
                                       "фильм_vlm\\фильм.mkv\n"))
        << on;

    // Started by cmd, as typed there.
    const Shown by_cmd =
        OnConsoleRun(code_page, Cmd(), {"/c", Cli(), "split", "нет такого.bin"}, dir.Path(), {});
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
