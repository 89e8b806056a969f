#include "images.h"

#include <QApplication>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace velmo {

namespace {

// Pixmaps are painted at the screen's pixel ratio so they stay sharp on dense screens.
QPixmap Canvas(QSize size) {
  const qreal ratio = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(size * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

// `text` as an outline path, scaled to fit `box` and centred in it.
QPainterPath FittedText(const QString& text, QFont font, const QRectF& box) {
  font.setPixelSize(64);
  QPainterPath path;
  path.addText(0, 0, font, text);
  const QRectF bounds = path.boundingRect();
  const qreal scale = std::min(box.width() / bounds.width(), box.height() / bounds.height());
  QTransform t;
  t.translate(box.center().x(), box.center().y());
  t.scale(scale, scale);
  t.translate(-bounds.center().x(), -bounds.center().y());
  return t.map(path);
}

}  // namespace

QPixmap BannerImage() {
  QPixmap pixmap = Canvas(kBannerSize);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(QPointF(0, 0), QSizeF(kBannerSize));

  QLinearGradient sky(r.topLeft(), r.bottomLeft());
  sky.setColorAt(0, QColor(24, 48, 120));
  sky.setColorAt(1, QColor(60, 110, 190));
  p.setPen(Qt::NoPen);
  p.setBrush(sky);
  p.drawRoundedRect(r.adjusted(2, 4, -2, -4), 8, 8);

  // A strip of numbered-looking pieces under the name: what the program makes.
  for (int i = 0; i < 9; ++i) {
    const QRectF tile(18 + i * 27, 70, 22, 12);
    p.setBrush(QColor(255, 255, 255, 60 + i * 18));
    p.drawRoundedRect(tile, 2, 2);
  }

  QFont font = QApplication::font();
  font.setBold(true);
  font.setItalic(true);
  const QPainterPath name = FittedText(QStringLiteral("Velmo"), font, QRectF(20, 10, 233, 54));
  p.setBrush(QColor(0, 0, 0, 90));
  p.drawPath(name.translated(2.5, 2.5));
  QLinearGradient gold(0, 10, 0, 64);
  gold.setColorAt(0, QColor(255, 255, 255));
  gold.setColorAt(1, QColor(255, 214, 120));
  p.setBrush(gold);
  p.setPen(QPen(QColor(20, 30, 80), 1.2));
  p.drawPath(name);
  return pixmap;
}

QPixmap ModeButtonImage(ModeButtonLook look) {
  QPixmap pixmap = Canvas(kModeButtonSize);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QFont font = QApplication::font();
  font.setBold(true);
  // The same room in all three looks, so the word does not move when they change.
  const QRectF box(3, 4, kModeButtonSize.width() - 6, kModeButtonSize.height() - 8);
  const QPainterPath word = FittedText(QStringLiteral("Выбор"), font, box);
  const auto stroke = [&p, &word](const QColor& colour, qreal width) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(word);
  };

  if (look == ModeButtonLook::kHover) {
    for (qreal width = 7; width >= 4; width -= 1.5) stroke(QColor(240, 240, 240, 120), width);
  }
  // The outline is stroked first and the letters filled over it: only its outer half shows.
  stroke(QColor(130, 0, 180), 2.6);
  p.setPen(Qt::NoPen);
  p.setBrush(look == ModeButtonLook::kPressed ? QColor(0, 120, 0) : QColor(60, 220, 60));
  p.drawPath(word);
  return pixmap;
}

QCursor PointingHandCursor() {
  // Drawn on a 32 x 32 grid; the index finger points up with its tip at (11, 1).
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath hand;
    hand.moveTo(9, 4);
    hand.quadTo(11, -1.5, 13, 4);       // fingertip
    hand.lineTo(13, 13);                // index finger
    hand.quadTo(15, 11, 17, 13.5);      // middle knuckle
    hand.quadTo(19, 12, 21, 14.5);      // ring knuckle
    hand.quadTo(23.5, 13.5, 24.5, 16);  // little finger
    hand.lineTo(24.5, 23);
    hand.quadTo(24, 28, 20, 30);  // heel of the hand
    hand.lineTo(12, 30);
    hand.quadTo(9, 27, 5, 20);      // wrist side
    hand.quadTo(3, 16.5, 5.5, 16);  // thumb
    hand.quadTo(7.5, 16, 9, 19);
    hand.closeSubpath();
    p.setPen(QPen(Qt::black, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(hand);
    p.setPen(QPen(Qt::black, 0.9));
    p.drawLine(QPointF(17, 13.5), QPointF(17, 19));
    p.drawLine(QPointF(21, 14.5), QPointF(21, 19.5));
  }
  return QCursor(pixmap, 11, 1);
}

QIcon ProgramIcon() {
  // The icon installed for the desktop's menu (data/velmo.png), built in as a Qt resource.
  return QIcon(QStringLiteral(":/velmo/velmo.png"));
}

}  // namespace velmo
