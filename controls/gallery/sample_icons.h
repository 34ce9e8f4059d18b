// Pictures for the gallery's buttons, drawn in code (no files): a coloured
// disc with a letter, sharp on ratio-2 screens.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace gallery {

// A `size`-pixel (device-independent) picture drawn at twice the density.
QPixmap SamplePicture(const QColor& colour, const QString& letter, int size);
QIcon SampleIcon(const QColor& colour, const QString& letter, int size = 16);

}  // namespace gallery
