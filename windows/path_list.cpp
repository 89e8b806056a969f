#include "path_list.h"

#include <vector>

namespace velmo::setup {

namespace {

std::vector<std::wstring_view> Entries(std::wstring_view path) {
  std::vector<std::wstring_view> entries;
  for (std::size_t start = 0;;) {
    const std::size_t end = path.find(L';', start);
    entries.push_back(path.substr(start, end - start));
    if (end == std::wstring_view::npos) return entries;
    start = end + 1;
  }
}

// Windows compares names without case; the Russian folders a user may pick are covered too.
wchar_t Folded(wchar_t c) {
  if (c >= L'A' && c <= L'Z') return static_cast<wchar_t>(c + (L'a' - L'A'));
  if (c >= L'\u0410' && c <= L'\u042F') return static_cast<wchar_t>(c + 0x20);
  if (c == L'\u0401') return L'\u0451';
  if (c == L'/') return L'\\';
  return c;
}

std::wstring Bare(std::wstring_view entry) {
  if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"')
    entry = entry.substr(1, entry.size() - 2);
  std::wstring bare;
  for (const wchar_t c : entry) bare += Folded(c);
  while (!bare.empty() && bare.back() == L'\\') bare.pop_back();
  return bare;
}

}  // namespace

bool SameFolder(std::wstring_view a, std::wstring_view b) {
  const std::wstring bare = Bare(a);
  return !bare.empty() && bare == Bare(b);
}

std::wstring WithFolder(std::wstring_view path, std::wstring_view folder) {
  for (const std::wstring_view entry : Entries(path))
    if (SameFolder(entry, folder)) return std::wstring(path);
  // A separator even after one that ends the text: taking the entry out with the separator
  // before it then gives the text back as it was.
  if (path.empty()) return std::wstring(folder);
  return std::wstring(path) + L';' + std::wstring(folder);
}

std::wstring WithoutFolder(std::wstring_view path, std::wstring_view folder) {
  std::wstring kept;
  bool first = true;
  bool removed = false;
  for (const std::wstring_view entry : Entries(path)) {
    if (SameFolder(entry, folder)) {
      removed = true;
      continue;
    }
    if (!first) kept += L';';
    kept += entry;
    first = false;
  }
  return removed ? kept : std::wstring(path);
}

}  // namespace velmo::setup
