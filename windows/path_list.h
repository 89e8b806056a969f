// The installer's edit of Windows' PATH, as text: one folder added at the end and taken out
// again, every other entry and separator left exactly as it was.
#pragma once

#include <string>
#include <string_view>

namespace velmo::setup {

// Whether two PATH entries name one folder: quotes, a trailing separator, "/" for "\" and the
// case of Latin and Cyrillic letters aside.
bool SameFolder(std::wstring_view a, std::wstring_view b);

// PATH with `folder` as its last entry; as it was when an entry names the folder already.
std::wstring WithFolder(std::wstring_view path, std::wstring_view folder);

// PATH without the entries that name `folder`, each with one separator beside it, so that
// WithoutFolder(WithFolder(p, f), f) is p again.
std::wstring WithoutFolder(std::wstring_view path, std::wstring_view folder);

}  // namespace velmo::setup
