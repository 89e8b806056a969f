// The window's pictures, painted by our own code at the size they are shown.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace velmo {

inline constexpr QSize kBannerSize(273, 97);
inline constexpr QSize kModeButtonSize(57, 25);

// The banner with the program's name.
QPixmap BannerImage();

enum class ModeButtonLook { kNormal, kHover, kPressed };

// The word "Выбор": green letters with a violet outline, transparent around it. Hover adds a
// light grey glow, pressed darkens the green.
QPixmap ModeButtonImage(ModeButtonLook look);

// A pointing hand; its hot spot is the tip of the index finger.
QCursor PointingHandCursor();

// The program's icon, at the sizes window managers ask for.
QIcon ProgramIcon();

}  // namespace velmo
