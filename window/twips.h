// The window's places and sizes come in twips, as the form record gives them; 15 twips are one
// pixel at 96 dpi.
#pragma once

#include <QRect>
#include <QtGlobal>

namespace velmo {

inline int Px(int twips) { return qRound(twips / 15.0); }

inline QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(Px(left), Px(top), Px(width), Px(height));
}

}  // namespace velmo
