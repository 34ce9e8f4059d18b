/*
 * Draws the device-kind icons from bundled SVG resources with QPainter alone. PhoneIconPath turns
 * a kind's integer value into a resource path through kIconFiles. RenderPhoneIcon reads that file
 * and passes its bytes to RenderSimpleSvg, which walks the XML, sets up the image and transform at
 * the svg element, and hands each rect, circle, polygon or path to Draw. PhoneIcon keeps one QIcon
 * per kind in a static array, built from a 16-pixel and a 32-pixel render.
 */
#include "common/qt/device_icons.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <array>
#include <optional>

// Resources of a static library are registered by hand.
static void InitDeviceIconResources() { Q_INIT_RESOURCE(device_icons); }

namespace common_qt {
namespace {

// Indexed by the integer value of common::DeviceIcon, so the order of the names has to follow that
// enum; each name becomes ":/devices/icons/<name>.svg".
constexpr std::array<const char*, common::kDeviceIconCount> kIconFiles = {
    "infrared_classic",    "usb",      "bluetooth_port", "drive",
    "usb_no_driver",       "infrared", "serial",         "bluetooth_in_range",
    "bluetooth_not_paired"};

QList<qreal> Numbers(const QString& text) {
  QList<qreal> numbers;
  // No exponent and no leading "+": "0.5.5" gives 0.5 and 0.5, and "3-2" gives 3 and -2.
  static const QRegularExpression kNumber(R"(-?\d*\.?\d+)");
  auto it = kNumber.globalMatch(text);
  while (it.hasNext()) numbers.push_back(it.next().captured(0).toDouble());
  return numbers;
}

// Paths of straight lines: M, L, H, V and Z, absolute.
QPainterPath LinePath(const QString& d) {
  QPainterPath path;
  static const QRegularExpression kToken(R"([MLHVZmlhvz]|-?\d*\.?\d+)");
  auto it = kToken.globalMatch(d);
  QChar command = 'M';
  QList<qreal> args;
  // Consumes whole argument groups: two numbers for M and L, one for H and V. With `final`, a
  // leftover such as a lone number after L is dropped. For "M5 0 L10 0", "5" waits, "0" completes
  // the pair and moves to (5,0), then "10 0" draws to (10,0).
  auto flush = [&](bool final) {
    while (true) {
      if ((command == 'M' || command == 'L') && args.size() >= 2) {
        const QPointF p(args[0], args[1]);
        if (command == 'M') {
          path.moveTo(p);
          command = 'L';  // further pairs are lines
        } else {
          path.lineTo(p);
        }
        args.remove(0, 2);
      } else if (command == 'H' && !args.isEmpty()) {
        path.lineTo(args.takeFirst(), path.currentPosition().y());
      } else if (command == 'V' && !args.isEmpty()) {
        path.lineTo(path.currentPosition().x(), args.takeFirst());
      } else {
        break;
      }
    }
    if (final) args.clear();
  };
  while (it.hasNext()) {
    const QString token = it.next().captured(0);
    const QChar c = token.at(0);
    if (c.isLetter()) {
      flush(true);
      command = c.toUpper();
      if (command == 'Z') path.closeSubpath();
    } else {
      args.push_back(token.toDouble());
      flush(false);
    }
  }
  return path;
}

// A missing fill is black, and "none" leaves the inside empty. A missing or "none" stroke draws no
// outline. The stroke width, 1 by default, is in view-box units because the painter is already
// scaled.
void Draw(QPainter& painter, const QXmlStreamAttributes& a, const QPainterPath& shape) {
  const QString fill = a.value("fill").toString();
  const QString stroke = a.value("stroke").toString();
  painter.setBrush(fill == "none" ? QBrush(Qt::NoBrush)
                                  : QBrush(QColor(fill.isEmpty() ? "#000000" : fill)));
  if (stroke.isEmpty() || stroke == "none") {
    painter.setPen(Qt::NoPen);
  } else {
    const qreal width = a.hasAttribute("stroke-width") ? a.value("stroke-width").toDouble() : 1.0;
    painter.setPen(QPen(QColor(stroke), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  }
  painter.drawPath(shape);
}

}  // namespace

QString PhoneIconPath(common::DeviceIcon icon) {
  const auto i = static_cast<size_t>(icon);
  if (i >= kIconFiles.size()) return QString();
  return QString(":/devices/icons/%1.svg").arg(kIconFiles[i]);
}

QImage RenderSimpleSvg(const QByteArray& svg, int pixels, qreal device_pixel_ratio) {
  QXmlStreamReader xml(svg);
  QImage image;
  QPainter painter;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    const QXmlStreamAttributes a = xml.attributes();
    const QString name = xml.name().toString();
    if (name == "svg") {
      const QList<qreal> box = Numbers(a.value("viewBox").toString());
      if (box.size() != 4 || box[2] <= 0 || box[3] <= 0) return QImage();
      // Example: viewBox "0 0 24 24", 16 pixels and ratio 2 give a 32-pixel-square image whose
      // painter works in 16 logical pixels, scaled by 16/24 on each axis.
      const int side = qRound(pixels * device_pixel_ratio);
      image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      image.setDevicePixelRatio(device_pixel_ratio);
      painter.begin(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      // Each axis is scaled on its own, so a view box that is not square is stretched. Translating
      // after scaling brings the box's corner to (0,0).
      painter.scale(pixels / box[2], pixels / box[3]);
      painter.translate(-box[0], -box[1]);
      continue;
    }
    // A shape before the svg element has nothing to paint on, so it rejects the whole document.
    if (!painter.isActive()) return QImage();
    QPainterPath shape;
    if (name == "rect") {
      const qreal rx = a.value("rx").toDouble();
      shape.addRoundedRect(QRectF(a.value("x").toDouble(), a.value("y").toDouble(),
                                  a.value("width").toDouble(), a.value("height").toDouble()),
                           rx, rx);
    } else if (name == "circle") {
      const qreal r = a.value("r").toDouble();
      shape.addEllipse(QPointF(a.value("cx").toDouble(), a.value("cy").toDouble()), r, r);
    } else if (name == "polygon") {
      const QList<qreal> n = Numbers(a.value("points").toString());
      QPolygonF polygon;
      for (qsizetype i = 0; i + 1 < n.size(); i += 2) polygon << QPointF(n[i], n[i + 1]);
      shape.addPolygon(polygon);
      shape.closeSubpath();
    } else if (name == "path") {
      shape = LinePath(a.value("d").toString());
    } else {
      continue;
    }
    Draw(painter, a, shape);
  }
  if (painter.isActive()) painter.end();
  // A parse error anywhere, such as an unclosed tag, throws away even an image that is already
  // partly drawn.
  return xml.hasError() ? QImage() : image;
}

QImage RenderPhoneIcon(common::DeviceIcon icon, int pixels, qreal device_pixel_ratio) {
  InitDeviceIconResources();
  QFile file(PhoneIconPath(icon));
  if (!file.open(QIODevice::ReadOnly)) return QImage();
  return RenderSimpleSvg(file.readAll(), pixels, device_pixel_ratio);
}

QIcon PhoneIcon(common::DeviceIcon icon) {
  // Drawn once per kind: a list asks for one per row at every rebuild.
  static std::array<std::optional<QIcon>, common::kDeviceIconCount> drawn;
  const auto i = static_cast<size_t>(icon);
  if (i >= drawn.size()) return QIcon();
  // The entry is filled even when both renders fail, so a kind whose file is unreadable keeps an
  // empty icon and is not tried again.
  if (!drawn[i]) {
    QIcon result;
    for (const int pixels : {16, 32}) {
      const QImage image = RenderPhoneIcon(icon, pixels);
      if (!image.isNull()) result.addPixmap(QPixmap::fromImage(image));
    }
    drawn[i] = result;
  }
  return *drawn[i];
}

}  // namespace common_qt
