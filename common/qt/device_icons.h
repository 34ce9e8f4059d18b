// The pictures of the nine device kinds, drawn from our own SVG files
// (resources ":/devices/icons/*.svg"). Qt's SVG module is not required: the
// files use a small part of SVG (rect, circle, polygon, and paths of
// straight lines) that is drawn here with QPainter.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

#include "common/device_icon.h"

namespace common_qt {

// The resource path of a kind's SVG file.
QString PhoneIconPath(common::DeviceIcon icon);
// The icon at `pixels` square (device-independent), for a ratio; a null
// image when the file cannot be read or drawn.
QImage RenderPhoneIcon(common::DeviceIcon icon, int pixels, qreal device_pixel_ratio = 1.0);
// The icon in the sizes of lists (16 and 32 pixels).
QIcon PhoneIcon(common::DeviceIcon icon);
// Draws an SVG text of the supported part into an image of `pixels` square;
// a null image when the text is no SVG with a view box.
QImage RenderSimpleSvg(const QByteArray& svg, int pixels, qreal device_pixel_ratio = 1.0);

}  // namespace common_qt
