// console_host SCREEN CODE_PAGE PROGRAM [ARG...]: a test helper that runs inside a pseudo
// console and starts PROGRAM on it, as cmd would, with the console's code page set and its
// input and output as PROGRAM's standard handles. While PROGRAM runs, and once more after, it
// writes the characters the console shows to the file SCREEN (UTF-8, a row a line, trailing
// blanks cut). A file SCREEN.ctrl-c, once it appears, is taken away and Ctrl-C sent to the
// console's processes. Its exit status is PROGRAM's. (Wine gives a pseudo console's processes no
// standard handles of it, lets no other process read its screen, and ends them all when Ctrl-C
// is typed on it.)
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cwchar>
#include <string>

namespace {

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), n, nullptr, nullptr);
  return text;
}

std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  return L'"' + arg + L'"';
}

std::string Screen(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(out, &info)) return {};
  const int width = info.dwSize.X, rows = info.dwCursorPosition.Y + 1;
  std::wstring cells(static_cast<std::size_t>(width) * rows, L' ');
  DWORD n = 0;
  ::ReadConsoleOutputCharacterW(out, cells.data(), static_cast<DWORD>(cells.size()), COORD{0, 0},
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

// Written whole, then renamed over the last: the test never reads half a screen.
void Save(const std::wstring& path, const std::string& screen) {
  const std::wstring part = path + L".part";
  const HANDLE file =
      ::CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD n = 0;
  ::WriteFile(file, screen.data(), static_cast<DWORD>(screen.size()), &n, nullptr);
  ::CloseHandle(file);
  ::MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Ctrl-C typed on the console reaches every process on it: this one stays for the program.
BOOL WINAPI Stay(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 125;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  const HANDLE in =
      ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &sa, OPEN_EXISTING, 0, nullptr);
  const HANDLE out =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &sa, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) return 125;
  const UINT code_page = static_cast<UINT>(std::wcstoul(argv[2], nullptr, 10));
  if (!::SetConsoleOutputCP(code_page) || !::SetConsoleCP(code_page)) return 125;
  ::SetConsoleCtrlHandler(Stay, TRUE);

  std::wstring command_line = Quoted(argv[3]);
  for (int i = 4; i < argc; ++i) command_line += L' ' + Quoted(argv[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(argv[3], command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
    return 126;
  const std::wstring ctrl_c = std::wstring(argv[1]) + L".ctrl-c";
  std::string last;
  while (::WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
    std::string screen = Screen(out);
    if (screen != last) Save(argv[1], last = std::move(screen));
    if (::DeleteFileW(ctrl_c.c_str())) ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  }
  Save(argv[1], Screen(out));
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
