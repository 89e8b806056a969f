// Sizes and durations as the window and velmo-cli show them, in Russian units.
//
//   SizeText(3650722201) == "3,4 ГБ";  DurationText(42) == "0:42"
#pragma once

#include <cstdint>
#include <string>

namespace velmo {

// The unit in which `total` bytes show as less than 1000: 0 bytes, 1 КБ, 2 МБ, 3 ГБ, 4 ТБ.
int UnitFor(std::int64_t total);
// `bytes` in `unit` (powers of 1024), one decimal with a comma; bytes are whole.
std::string InUnit(std::int64_t bytes, int unit);
// The unit's name: "Б", "КБ", "МБ", "ГБ", "ТБ".
const char* UnitName(int unit);
// "3,4 ГБ": `bytes` in its own unit.
std::string SizeText(std::int64_t bytes);
// "0:42", "1:02:03", "12 ч".
std::string DurationText(std::int64_t seconds);

}  // namespace velmo
