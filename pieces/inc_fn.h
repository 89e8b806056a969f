#pragma once

#include <string>

// Advances a piece number in place: "001" -> "002", "099" -> "100", "999" -> "1000".
void IncFn(std::string& fnum);
