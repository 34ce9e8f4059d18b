/*
 * Draws a disc with a centred letter into a pixmap twice the requested size with device pixel
 * ratio 2, so it shows at `size` logical pixels. SampleIcon wraps that pixmap in an icon.
 */
#include "controls/gallery/sample_icons.h"

#include <QFont>
#include <QPainter>

namespace gallery {

QPixmap SamplePicture(const QColor& colour, const QString& letter, int size) {
  constexpr int kRatio = 2;
  QPixmap pixmap(size * kRatio, size * kRatio);
  pixmap.setDevicePixelRatio(kRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colour.darker(150), 1));
  painter.setBrush(colour);
  painter.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
  QFont font = painter.font();
  font.setBold(true);
  // Two thirds of size: 16 gives 10 pixels.
  font.setPixelSize(size * 2 / 3);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, letter);
  return pixmap;
}

QIcon SampleIcon(const QColor& colour, const QString& letter, int size) {
  return QIcon(SamplePicture(colour, letter, size));
}

}  // namespace gallery
