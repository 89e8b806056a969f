// The window's own colours, chosen with its grey ground whatever the desktop's theme.
#pragma once

#include <QColor>
#include <QPalette>

namespace velmo {

// The ground of the window, its frames, labels, options and pictures.
inline const QColor kGround(0xC0, 0xC0, 0xC0);
// The text boxes' ground and text.
inline const QColor kBoxGround(0xE0, 0xE0, 0xE0);
inline const QColor kBoxText(0x00, 0x00, 0x80);
// Disabled text, still readable on the ground.
inline const QColor kDisabledText(0x80, 0x80, 0x80);

QPalette WindowPalette();

}  // namespace velmo
