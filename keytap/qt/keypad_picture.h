// The keypad picture: a small SVG reader for the shapes our own picture
// uses (rect with rounded corners, circle, text, vertical and diagonal
// linear gradients in object units), so the program needs no SVG module.
// Elements with an id keep their bounds: the window places a button over
// each key and a hint at each "LabelKey" mark. Marks with fill "none" and
// no stroke are not drawn.
#pragma once

#include <QColor>
#include <QHash>
#include <QLinearGradient>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QVector>

class QPainter;

namespace keytap {

class KeypadPicture {
 public:
  // Reads the picture; false with *error set when it cannot be read.
  bool Load(const QString& file, QString* error);
  QSizeF size() const { return size_; }
  // Paints the picture scaled into `target` (aspect kept by the caller),
  // without the elements whose ids are in `hidden`.
  void Paint(QPainter& painter, const QRectF& target, const QSet<QString>& hidden = {}) const;
  // The bounds of the element with this id, in picture units; empty if none.
  QRectF Bounds(const QString& id) const { return bounds_.value(id); }

 private:
  enum class Kind { kRect, kCircle, kText };
  struct Shape {
    Kind kind = Kind::kRect;
    QRectF box;
    double radius = 0;  // corner radius of a rect
    QString fill, stroke;
    double stroke_width = 0;
    QString text;
    QString id;
    double font_size = 10;
    bool centred = false;
  };
  struct Stop {
    double offset;
    QColor colour;
  };
  struct Gradient {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 1;
    QVector<Stop> stops;
  };
  QBrush Brush(const QString& paint, const QRectF& box) const;

  QSizeF size_;
  QVector<Shape> shapes_;
  QHash<QString, QRectF> bounds_;
  QHash<QString, Gradient> gradients_;
};

}  // namespace keytap
