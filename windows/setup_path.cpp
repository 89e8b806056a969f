// setup_path add|remove FOLDER: the installer's and uninstaller's edit of the system's PATH.
// NSIS's own strings stop at 1024 characters, and a longer PATH read through them would be
// written back cut short; here it is read and written whole, its type (REG_EXPAND_SZ, with
// %SystemRoot% unexpanded) kept. Exit status: 0 done, 1 failed, 2 wrong call.
#include <windows.h>

#include <cwchar>
#include <string>

#include "path_list.h"

namespace {

constexpr const wchar_t* kEnvironment =
    L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || (std::wcscmp(argv[1], L"add") != 0 && std::wcscmp(argv[1], L"remove") != 0))
    return 2;
  const bool add = std::wcscmp(argv[1], L"add") == 0;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvironment, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
      ERROR_SUCCESS)
    return 1;
  DWORD type = REG_EXPAND_SZ, size = 0;
  std::wstring path;
  LSTATUS status = ::RegQueryValueExW(key, L"Path", nullptr, &type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
      ::RegCloseKey(key);
      return 1;
    }
    path.resize(size / sizeof(wchar_t) + 1);
    size = static_cast<DWORD>(path.size() * sizeof(wchar_t));
    status = ::RegQueryValueExW(key, L"Path", nullptr, &type, reinterpret_cast<BYTE*>(path.data()),
                                &size);
    path.resize(size / sizeof(wchar_t));
    while (!path.empty() && path.back() == L'\0') path.pop_back();
  } else if (status == ERROR_FILE_NOT_FOUND) {
    status = ERROR_SUCCESS;
  }
  if (status != ERROR_SUCCESS) {
    ::RegCloseKey(key);
    return 1;
  }
  const std::wstring changed =
      add ? velmo::setup::WithFolder(path, argv[2]) : velmo::setup::WithoutFolder(path, argv[2]);
  if (changed != path)
    status = ::RegSetValueExW(key, L"Path", 0, type, reinterpret_cast<const BYTE*>(changed.c_str()),
                              static_cast<DWORD>((changed.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(key);
  if (status != ERROR_SUCCESS) return 1;
  // Explorer, and the consoles it starts from now on, read the new PATH.
  if (changed != path)
    ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                          reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG, 5000,
                          nullptr);
  return 0;
}
