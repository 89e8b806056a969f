/*
 * Rewrites a number held as text to its successor, padded with leading zeros to at least three
 * characters.
 */
#include "inc_fn.h"

#include <cstdio>

#include "leading_number.h"

void IncFn(std::string& fnum) {
  const double next = velmo::LeadingNumber(fnum) + 1;
  char text[400];
  std::snprintf(text, sizeof text, "%.0f", next);
  fnum = text;
  if (fnum.size() == 1) {
    fnum = "00" + fnum;
  } else if (fnum.size() == 2) {
    fnum = "0" + fnum;
  }
}
