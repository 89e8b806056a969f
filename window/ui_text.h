// The window's texts are written in its code as UTF-8.
#pragma once

#include <QString>

namespace velmo {

inline QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace velmo
