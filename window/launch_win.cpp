#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <QApplication>
#include <QStyleFactory>
#include <cstdio>
#include <cstdlib>

#include "launch.h"
#include "wide_text.h"

namespace velmo {

namespace {

using os::Utf8;

UINT g_output_code_page = 0;

void PutBackCodePage() { ::SetConsoleOutputCP(g_output_code_page); }

// Whether the standard handle leads somewhere: a file, a pipe or a console.
bool Leads(DWORD which) {
  const HANDLE h = ::GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

std::vector<std::string> LaunchArguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr)
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(Utf8(wide[i]));
  ::LocalFree(wide);
  return args;
}

void ReachLaunchTerminal() {
  // A GUI program gets no console; redirected, its outputs lead to the file or pipe already.
  const bool out = Leads(STD_OUTPUT_HANDLE), err = Leads(STD_ERROR_HANDLE);
  if (out && err) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (!out) std::freopen("CONOUT$", "w", stdout);
  if (!err) std::freopen("CONOUT$", "w", stderr);
  // The console shows bytes in its code page; ours are UTF-8.
  g_output_code_page = ::GetConsoleOutputCP();
  if (g_output_code_page != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) std::atexit(PutBackCodePage);
}

void UseFusionStyle() {
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
    QApplication::setStyle(fusion);
}

}  // namespace velmo
