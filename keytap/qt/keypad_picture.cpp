/*
 * Reads a restricted SVG keypad picture and paints it scaled into any rectangle. Load streams the
 * XML once and keeps the svg size and each linearGradient with its stops. It also keeps rect,
 * circle and text elements as Shapes in document order, and the box of each shape that has an id
 * in bounds_. Paint maps picture coordinates onto the target and draws the shapes in that order,
 * leaving out those whose ids are hidden. Brush turns each fill into a brush: none, a colour, or a
 * url(#id) gradient. Other elements and attributes are ignored.
 */
#include "keytap/qt/keypad_picture.h"

#include <QFile>
#include <QPainter>
#include <QXmlStreamReader>

namespace keytap {

namespace {

// A trailing "px" is dropped, so "12px" reads as 12. Missing or unparsable values give the
// fallback.
double Number(const QXmlStreamAttributes& a, const char* name, double fallback = 0) {
  bool ok = false;
  const double v =
      a.value(QLatin1String(name)).toString().remove(QLatin1String("px")).toDouble(&ok);
  return ok ? v : fallback;
}

}  // namespace

bool KeypadPicture::Load(const QString& file, QString* error) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot open the keypad picture %1: reinstall the program").arg(file);
    return false;
  }
  // Earlier contents are dropped so a reload does not add to them.
  shapes_.clear();
  bounds_.clear();
  gradients_.clear();
  QXmlStreamReader xml(&in);
  QString gradient_id;
  // Text content can arrive as several Characters tokens, so each is appended to the open text
  // shape until its end tag.
  Shape* open_text = nullptr;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::Characters && open_text) {
      open_text->text += xml.text().toString();
      continue;
    }
    if (token == QXmlStreamReader::EndElement) {
      if (xml.name() == QLatin1String("text")) open_text = nullptr;
      // Clearing the id at the gradient's end tag keeps stop elements outside a gradient from
      // being collected.
      if (xml.name() == QLatin1String("linearGradient")) gradient_id.clear();
      continue;
    }
    if (token != QXmlStreamReader::StartElement) continue;
    const auto a = xml.attributes();
    const QString name = xml.name().toString();
    if (name == QLatin1String("svg")) {
      size_ = QSizeF(Number(a, "width"), Number(a, "height"));
    } else if (name == QLatin1String("linearGradient")) {
      gradient_id = a.value(QLatin1String("id")).toString();
      Gradient g;
      // By default the gradient runs left to right, from (0,0) to (1,0), as fractions of the
      // painted shape's box.
      g.x1 = Number(a, "x1", 0);
      g.y1 = Number(a, "y1", 0);
      g.x2 = Number(a, "x2", 1);
      g.y2 = Number(a, "y2", 0);
      gradients_.insert(gradient_id, g);
    } else if (name == QLatin1String("stop") && !gradient_id.isEmpty()) {
      gradients_[gradient_id].stops.push_back(
          {Number(a, "offset"), QColor(a.value(QLatin1String("stop-color")).toString())});
    } else if (name == QLatin1String("rect") || name == QLatin1String("circle") ||
               name == QLatin1String("text")) {
      Shape s;
      if (name == QLatin1String("rect")) {
        s.box = QRectF(Number(a, "x"), Number(a, "y"), Number(a, "width"), Number(a, "height"));
        s.radius = Number(a, "rx");
      } else if (name == QLatin1String("circle")) {
        const double r = Number(a, "r");
        s.kind = Kind::kCircle;
        // A circle is stored as its bounding box: cx 10, cy 20, r 5 gives (5, 15, 10, 10).
        s.box = QRectF(Number(a, "cx") - r, Number(a, "cy") - r, 2 * r, 2 * r);
      } else {
        s.kind = Kind::kText;
        s.font_size = Number(a, "font-size", 10);
        // The text box has no size: x and y are the anchor point, and y is the baseline drawText
        // uses.
        s.box = QRectF(Number(a, "x"), Number(a, "y"), 0, 0);
        s.centred = a.value(QLatin1String("text-anchor")) == QLatin1String("middle");
      }
      // A missing fill defaults to black. An explicit fill="none" is kept, and Brush turns it into
      // no brush.
      s.fill = a.hasAttribute(QLatin1String("fill")) ? a.value(QLatin1String("fill")).toString()
                                                     : QStringLiteral("#000000");
      s.stroke = a.value(QLatin1String("stroke")).toString();
      s.stroke_width = Number(a, "stroke-width", 1);
      const QString id = a.value(QLatin1String("id")).toString();
      // Only shapes with an id are recorded, in picture coordinates. A repeated id keeps the later
      // box.
      if (!id.isEmpty()) bounds_.insert(id, s.box);
      s.id = id;
      shapes_.push_back(s);
      if (s.kind == Kind::kText) open_text = &shapes_.back();
    }
  }
  // A picture without a positive width and height counts as damaged even when the XML itself
  // parsed.
  if (xml.hasError() || size_.isEmpty()) {
    *error = QStringLiteral("the keypad picture %1 is damaged (%2): reinstall the program")
                 .arg(file, xml.errorString());
    return false;
  }
  return true;
}

QBrush KeypadPicture::Brush(const QString& paint, const QRectF& box) const {
  if (paint.isEmpty() || paint == QLatin1String("none")) return Qt::NoBrush;
  if (paint.startsWith(QLatin1String("url(#"))) {
    // "url(#grad1)" becomes "grad1" by dropping the five leading and one trailing character. An
    // unknown id gives no brush.
    const auto g = gradients_.find(paint.mid(5, paint.size() - 6));
    if (g == gradients_.end()) return Qt::NoBrush;
    // The endpoints map from fractions of the box into picture coordinates: box (10, 0, 100, 20)
    // with x1 0 and x2 1 runs from x 10 to x 110.
    QLinearGradient lg(box.left() + g->x1 * box.width(), box.top() + g->y1 * box.height(),
                       box.left() + g->x2 * box.width(), box.top() + g->y2 * box.height());
    for (const Stop& s : g->stops) lg.setColorAt(s.offset, s.colour);
    return lg;
  }
  return QColor(paint);
}

void KeypadPicture::Paint(QPainter& painter, const QRectF& target,
                          const QSet<QString>& hidden) const {
  if (size_.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(target.topLeft());
  // Each axis is scaled separately, so the picture fills the target even if that changes its
  // aspect ratio.
  painter.scale(target.width() / size_.width(), target.height() / size_.height());
  for (const Shape& s : shapes_) {
    // hidden holds ids, so a shape without an id is always drawn.
    if (!s.id.isEmpty() && hidden.contains(s.id)) continue;
    if (s.kind == Kind::kText) {
      QFont font(QStringLiteral("DejaVu Sans"));
      font.setPixelSize(qMax(1, qRound(s.font_size)));
      painter.setFont(font);
      painter.setPen(QColor(s.fill));
      const double w = QFontMetricsF(font).horizontalAdvance(s.text);
      // For text-anchor middle, the text starts half its measured width left of x, which centres
      // it on x.
      painter.drawText(QPointF(s.centred ? s.box.x() - w / 2 : s.box.x(), s.box.y()), s.text);
      continue;
    }
    const QBrush brush = Brush(s.fill, s.box);
    const bool stroked = !s.stroke.isEmpty() && s.stroke != QLatin1String("none");
    if (brush.style() == Qt::NoBrush && !stroked) continue;  // a mark only
    painter.setBrush(brush);
    painter.setPen(stroked ? QPen(QColor(s.stroke), s.stroke_width) : QPen(Qt::NoPen));
    if (s.kind == Kind::kCircle) {
      painter.drawEllipse(s.box);
    } else {
      painter.drawRoundedRect(s.box, s.radius, s.radius);
    }
  }
  painter.restore();
}

}  // namespace keytap
