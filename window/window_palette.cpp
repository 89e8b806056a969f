#include "window_palette.h"

namespace velmo {

QPalette WindowPalette() {
  // Every role of every group, so that nothing of a desktop's palette shows through: a dark
  // theme's light text on this fixed grey was all but unreadable. Dialogs and boxes are
  // windows of their own, to which a palette does not pass, and keep the desktop's.
  QPalette p;
  const auto set = [&p](QPalette::ColorRole role, const QColor& colour) {
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      p.setColor(group, role, colour);
  };
  set(QPalette::Window, kGround);
  // Buttons as Fusion draws them on a light desktop, as they looked before.
  set(QPalette::Button, QColor(0xEF, 0xEF, 0xEF));
  set(QPalette::WindowText, Qt::black);
  set(QPalette::ButtonText, Qt::black);
  set(QPalette::Text, Qt::black);
  set(QPalette::PlaceholderText, kDisabledText);
  set(QPalette::BrightText, Qt::white);
  set(QPalette::Base, Qt::white);
  set(QPalette::AlternateBase, kBoxGround);
  // The bevels, as the classic grey desktop drew them around this ground.
  set(QPalette::Light, Qt::white);
  set(QPalette::Midlight, QColor(0xDF, 0xDF, 0xDF));
  set(QPalette::Mid, QColor(0xA0, 0xA0, 0xA0));
  set(QPalette::Dark, QColor(0x80, 0x80, 0x80));
  set(QPalette::Shadow, QColor(0x40, 0x40, 0x40));
  set(QPalette::Highlight, kBoxText);
  set(QPalette::HighlightedText, Qt::white);
  set(QPalette::Link, QColor(0x00, 0x00, 0xC0));
  set(QPalette::LinkVisited, QColor(0x80, 0x00, 0x80));
  set(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
  set(QPalette::ToolTipText, Qt::black);
  // Disabled text in the style's light grey all but vanishes on this ground: the options
  // would lose their captions while the work runs.
  for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    p.setColor(QPalette::Disabled, role, kDisabledText);
  return p;
}

}  // namespace velmo
