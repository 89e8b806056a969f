// The test helpers' system part on Windows: CreateProcessW with its outputs in files. Windows
// has no fork, resource limits, FIFOs, ptys or mounts; the tests that need them skip.
#include <windows.h>

#include <cstdlib>
#include <stdexcept>

#include "system.h"
#include "test_dir.h"
#include "wide_text.h"

namespace velmo::testing {

using os::Utf8;
using os::Wide;

namespace {

// One argument as the C runtime's CommandLineToArgvW rules read it back: quoted when it has a
// blank or a quote, backslashes doubled only before a quote.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// A handle the child inherits.
HANDLE Inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       &sa, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Runs the program with its outputs in files; `running` is called with it until it ends. With
// `console` it gets a hidden console of its own, else none.
ProgramResult Run(const std::string& program, const std::vector<std::string>& args,
                  const std::string& cwd, bool console,
                  const std::function<void(const PROCESS_INFORMATION&)>& running) {
  ProgramResult result;
  const TestDir capture;
  const std::string out_path = capture.Path("out"), err_path = capture.Path("err");
  const HANDLE in = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE out = Inheritable(Wide(out_path), GENERIC_WRITE, CREATE_ALWAYS);
  const HANDLE err = Inheritable(Wide(err_path), GENERIC_WRITE, CREATE_ALWAYS);
  if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
    std::wstring command_line = Quoted(Wide(program));
    for (const std::string& a : args) command_line += L' ' + Quoted(Wide(a));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring folder = Wide(cwd);
    // Without a console the program sees files, as from a script.
    if (::CreateProcessW(Wide(program).c_str(), command_line.data(), nullptr, nullptr, TRUE,
                         console ? CREATE_NEW_CONSOLE : CREATE_NO_WINDOW, nullptr, folder.c_str(),
                         &startup, &process)) {
      if (running) {
        while (::WaitForSingleObject(process.hProcess, 5) == WAIT_TIMEOUT) running(process);
      } else {
        ::WaitForSingleObject(process.hProcess, INFINITE);
      }
      DWORD code = 0;
      if (::GetExitCodeProcess(process.hProcess, &code)) result.status = static_cast<int>(code);
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
    } else {
      result.status = 127;
    }
  }
  for (const HANDLE h : {in, out, err})
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

}  // namespace

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd, std::int64_t) {
  return Run(program, args, cwd, false, {});
}

ProgramResult RunProgramAndInterrupt(const std::string& program,
                                     const std::vector<std::string>& args, const std::string& cwd,
                                     const std::function<bool()>& ready) {
  bool sent = false;
  return Run(program, args, cwd, true, [&](const PROCESS_INFORMATION& process) {
    if (sent || !ready()) return;
    // Ctrl-C goes to every process on a console: this one joins the program's for a moment,
    // deaf to it, and goes back to its own (if any) afterwards.
    const bool had_console = ::GetConsoleWindow() != nullptr;
    ::FreeConsole();
    if (::AttachConsole(process.dwProcessId)) {
      ::SetConsoleCtrlHandler(nullptr, TRUE);
      sent = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
      ::FreeConsole();
      ::SetConsoleCtrlHandler(nullptr, FALSE);
    }
    if (had_console) ::AttachConsole(ATTACH_PARENT_PROCESS);
  });
}

ProgramResult RunProgramOnTerminal(const std::string&, const std::vector<std::string>&,
                                   const std::string&, const std::vector<Reply>&) {
  throw std::logic_error(kNoPty);
}

std::string ProgramBesideThis(const std::string& name) {
  std::wstring self(32768, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return Utf8(self.substr(0, self.rfind(L'\\') + 1)) + name + ".exe";
}

std::size_t OpenHandles() {
  DWORD count = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &count);
  return count;
}

void SetEnvironment(const std::string& name, const std::string& value) {
  // The C runtime's copy and the system's both.
  ::_wputenv((Wide(name) + L'=' + Wide(value)).c_str());
}

bool HasFork() { return false; }

int RunInChild(const std::function<int()>&) { throw std::logic_error(kNoFork); }

int RunWithFileSizeLimit(std::int64_t, const std::function<int()>&) {
  throw std::logic_error(kNoFork);
}

void KillThisProcess() {
  ::TerminateProcess(::GetCurrentProcess(), 137);
  std::_Exit(137);
}

bool MakeFifo(const std::string&) { return false; }

bool HasPty() { return false; }

bool MayMount() { return false; }

SmallDisk::SmallDisk(const std::string& at, std::int64_t) : at_(at) {}

SmallDisk::~SmallDisk() = default;

}  // namespace velmo::testing
