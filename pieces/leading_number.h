// Reading the number a text starts with, the way the size box and piece numbers are read.
#pragma once

#include <string_view>

namespace velmo {

// The leading number of a text: "." is the decimal point in every locale; blanks, tabs and
// line feeds are skipped wherever they stand; an exponent may use E or D; &H and &O introduce
// hexadecimal and octal; a sign may lead. A text that starts with no number gives 0.
// A decimal value too large for a double gives infinity.
double LeadingNumber(std::string_view text);

// The whole number nearest to v, halves going to the even neighbour. Stays a double, so no
// value can overflow here.
double RoundHalfEven(double v);

}  // namespace velmo
