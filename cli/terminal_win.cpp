// velmo-cli's terminal on Windows: the console's own calls, with UTF-16 at this edge only.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "console.h"
#include "wide_text.h"

namespace velmo::console {

namespace {

using os::Utf8;
using os::Wide;

void (*g_on_stop)() = nullptr;
std::atomic<int> g_breaks{0};

// Runs on a thread the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // The second one ends the program, as if nobody caught it.
      if (g_breaks.fetch_add(1) > 0) return FALSE;
      g_on_stop();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the process as soon as this returns (or after its few seconds): the
      // work takes back what it wrote meanwhile, and the program's own end ends this thread.
      g_on_stop();
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}

// Writes to the console as UTF-16, in parts: older consoles refuse a write of more than 64 KiB.
// A surrogate pair stays whole.
bool WriteWide(HANDLE console, std::wstring_view text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t n = std::min<std::size_t>(text.size() - at, 8192);
    if (at + n < text.size() && IS_HIGH_SURROGATE(text[at + n - 1])) --n;
    DWORD written = 0;
    if (!::WriteConsoleW(console, text.data() + at, static_cast<DWORD>(n), &written, nullptr) ||
        written == 0)
      return false;
    at += written;
  }
  return true;
}

// "ESC [K": blanks from the cursor to the line's end, the cursor staying.
bool EraseToLineEnd(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(console, &info)) return false;
  const DWORD rest = static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X);
  DWORD n = 0;
  return ::FillConsoleOutputCharacterW(console, L' ', rest, info.dwCursorPosition, &n) &&
         ::FillConsoleOutputAttribute(console, info.wAttributes, rest, info.dwCursorPosition, &n);
}

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(Utf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

// A console takes UTF-8 bytes only in its code page 65001, and even then Wine's shows one
// character per byte: it gets the text as UTF-16, which every console shows right. The one
// control sequence the program writes, "ESC [K", is done with the console's own calls, as
// neither Windows before 10 nor Wine reads such sequences.
bool Write(Stream stream, std::string_view text) {
  std::FILE* file = stream == Stream::kOutput ? stdout : stderr;
  const HANDLE handle =
      ::GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!::GetConsoleMode(handle, &mode))
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Whatever the C library holds yet goes first.
  std::fflush(file);
  const std::wstring wide = Wide(text);
  const std::wstring_view erase = L"\033[K";
  std::wstring_view rest = wide;
  for (std::size_t at; (at = rest.find(erase)) != std::wstring_view::npos;) {
    if (!WriteWide(handle, rest.substr(0, at)) || !EraseToLineEnd(handle)) return false;
    rest.remove_prefix(at + erase.size());
  }
  return WriteWide(handle, rest);
}

void CatchStopRequests(void (*on_stop)()) {
  g_on_stop = on_stop;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool InputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }

bool ErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }

int ErrorColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::optional<std::string> ReadLine(bool (*stopped)()) {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  std::wstring line;
  while (!stopped()) {
    wchar_t buffer[256];
    DWORD n = 0;
    if (!::ReadConsoleW(input, buffer, 256, &n, nullptr) || n == 0) {
      // Ctrl-C ends the read at once, and its handler runs on a thread of its own: a moment
      // for it, so the question is taken as stopped, not as answered.
      for (int i = 0; i < 50 && !stopped(); ++i) ::Sleep(10);
      break;
    }
    line.append(buffer, n);
    const std::size_t end = line.find(L'\n');
    if (end != std::wstring::npos) {
      line.resize(end);
      break;
    }
  }
  if (stopped()) return std::nullopt;
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  return Utf8(std::wstring_view(line.data(), line.size()));
}

}  // namespace velmo::console
