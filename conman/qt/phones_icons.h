// The list's icons for the nine device kinds, drawn from our own SVG files
// (resources ":/phones/icons/*.svg"). Qt's SVG module is not required: the
// files use a small part of SVG (rect, circle, polygon, and paths of
// straight lines) that is drawn here with QPainter.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

#include "conman/phones_settings_list.h"

namespace conman_qt {

// The resource path of a kind's SVG file.
QString PhoneIconPath(conman::DeviceIcon icon);
// The icon at `pixels` square (device-independent), for a ratio; a null
// image when the file cannot be read or drawn.
QImage RenderPhoneIcon(conman::DeviceIcon icon, int pixels, qreal device_pixel_ratio = 1.0);
// The icon in the list's sizes (16 and 32 pixels).
QIcon PhoneIcon(conman::DeviceIcon icon);
// Draws an SVG text of the supported part into an image of `pixels` square;
// a null image when the text is no SVG with a view box.
QImage RenderSimpleSvg(const QByteArray& svg, int pixels, qreal device_pixel_ratio = 1.0);

}  // namespace conman_qt
