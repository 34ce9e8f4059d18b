/*
 * Draws the balloon model as a Qt window and feeds mouse input back to it. The constructor
 * installs the model's show, close and alpha callbacks, so the model drives the widget: it shapes
 * and places it, hides it, or sets its opacity. The destructor clears these callbacks so the model
 * never calls a destroyed view. Painting reads the model's layout anew each time. Mouse input
 * splits into presses on the close box, tracked by close_pressed_ until release, and drags, which
 * report global positions. The free functions supply the Qt fonts and measure that layout needs,
 * the window shape, and a check for a compositing manager.
 */
#include "keytap/qt/balloon_view.h"

#include <xcb/xcb.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <string>

namespace keytap {

namespace {

QRect ToQRect(const Rect& r) { return QRect(r.left, r.top, r.width, r.height); }

// The body's corner radius is half of kBalloonCornerSize. The stem is added only when it has
// exactly three points; otherwise the shape is the rounded body alone.
QPainterPath ShapePath(const BalloonLayout& l) {
  QPainterPath path;
  path.addRoundedRect(QRectF(ToQRect(l.body)), kBalloonCornerSize / 2.0, kBalloonCornerSize / 2.0);
  if (l.stem.size() == 3) {
    QPolygonF stem;
    for (const Point& p : l.stem) stem << QPointF(p.x, p.y);
    QPainterPath tri;
    tri.addPolygon(stem);
    tri.closeSubpath();
    path = path.united(tri);
  }
  return path;
}

// The icon as a drawn sign: i, x, ! or ? in a coloured disc.
void PaintIcon(QPainter& p, const QRect& box, int icon) {
  static const struct {
    QRgb colour;
    const char* sign;
  } kSigns[] = {{qRgb(40, 100, 200), "i"},
                {qRgb(200, 40, 40), "\u00D7"},
                {qRgb(230, 160, 20), "!"},
                {qRgb(40, 100, 200), "?"}};
  // Icons outside 1..4 draw nothing; icon n uses kSigns[n - 1].
  if (icon < 1 || icon > 4) return;
  const auto& s = kSigns[icon - 1];
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(s.colour));
  p.drawEllipse(box);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setBold(true);
  f.setPixelSize(std::max(6, box.height() - 4));
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(box, Qt::AlignCenter, QString::fromUtf8(s.sign));
}

}  // namespace

QFont BalloonQFont(BalloonFont font) {
  QFont f(QStringLiteral("Tahoma"));
  f.setPointSizeF(8.25);
  // Only kText is regular; the caption and help fonts are bold.
  f.setBold(font != BalloonFont::kText);
  return f;
}

// Measures with the same QFont that painting uses, so widths from layout match the drawn text.
TextMeasure QtBalloonMeasure() {
  TextMeasure m;
  m.width = [](const std::string& text, BalloonFont font) {
    return static_cast<int32_t>(
        QFontMetrics(BalloonQFont(font)).horizontalAdvance(QString::fromStdString(text)));
  };
  m.line_height = [](BalloonFont font) {
    return static_cast<int32_t>(QFontMetrics(BalloonQFont(font)).height());
  };
  return m;
}

bool WindowsComposited() {
  const QString platform = QGuiApplication::platformName();
  // Wayland always counts as composited. Any platform other than xcb, such as offscreen, counts as
  // not composited.
  if (platform.startsWith(QLatin1String("wayland"))) return true;
  if (platform != QLatin1String("xcb")) return false;
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 ? x11->connection() : nullptr;
  if (!c) return false;
  // The screen number comes from a dot after the last colon of DISPLAY: ":0.1" gives screen 1, and
  // ":0" keeps 0.
  int screen = 0;
  const QByteArray display = qgetenv("DISPLAY");
  const int dot = display.lastIndexOf('.');
  if (dot > display.lastIndexOf(':')) screen = display.mid(dot + 1).toInt();
  const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
  // only_if_exists is 1, so an atom nobody has created returns XCB_ATOM_NONE instead of being
  // made. XCB replies are malloc'd and released with free.
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
  if (!atom) return false;
  const xcb_atom_t a = atom->atom;
  free(atom);
  if (a == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a), nullptr);
  if (!owner) return false;
  // A compositing manager holds this selection, so any owner at all means windows are composited.
  const bool composited = owner->owner != XCB_NONE;
  free(owner);
  return composited;
}

QRegion BalloonRegion(const BalloonLayout& l) {
  // A layout without a region gives an empty QRegion, and ShowLayout then clears the mask.
  if (!l.has_region) return QRegion();
  return QRegion(ShapePath(l).toFillPolygon().toPolygon());
}

BalloonView::BalloonView(BalloonWindow& model)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      model_(model) {
  setObjectName(QStringLiteral("frmBalloon"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setMouseTracking(true);
  model_.on_show = [this] { ShowLayout(); };
  model_.on_close = [this] { hide(); };
  model_.on_alpha = [this](int32_t alpha) { setWindowOpacity(alpha / 255.0); };
}

BalloonView::~BalloonView() {
  model_.on_show = nullptr;
  model_.on_close = nullptr;
  model_.on_alpha = nullptr;
}

void BalloonView::ShowLayout() {
  const BalloonLayout& l = model_.layout();
  // Converts the layout's twip position to pixels by integer division. The drag offset is added
  // separately in FollowDrag.
  origin_ = QPoint(l.left_twips / kTwipsPerPixel, l.top_twips / kTwipsPerPixel);
  setFixedSize(l.width, l.height);
  const QRegion region = BalloonRegion(l);
  if (region.isEmpty()) {
    clearMask();
  } else {
    setMask(region);
  }
  FollowDrag();
  show();
  raise();
  update();
}

void BalloonView::FollowDrag() { move(origin_ + QPoint(model_.moved().x, model_.moved().y)); }

bool BalloonView::OverClose(const QPoint& p) const {
  const BalloonLayout& l = model_.layout();
  return l.show_close && ToQRect(l.close_box).contains(p);
}

void BalloonView::paintEvent(QPaintEvent*) {
  const BalloonLayout& l = model_.layout();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPainterPath shape = ShapePath(l);
  // Fill and outline use the same path, so the black border runs along the edge of the masked
  // shape.
  p.fillPath(shape, palette().color(QPalette::ToolTipBase));
  p.setPen(QPen(Qt::black, 1));
  p.drawPath(shape);
  if (l.show_icon) PaintIcon(p, ToQRect(l.icon), model_.icon());
  p.setPen(palette().color(QPalette::ToolTipText));
  if (l.show_caption) {
    p.setFont(BalloonQFont(BalloonFont::kCaption));
    p.drawText(ToQRect(l.caption_box), Qt::AlignLeft | Qt::AlignTop,
               QString::fromStdString(l.caption));
  }
  p.setFont(BalloonQFont(BalloonFont::kText));
  p.drawText(ToQRect(l.text_box), Qt::AlignLeft | Qt::AlignTop,
             QString::fromStdString(l.text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
  if (l.show_help) {
    p.setPen(QPen(QColor(0xF7, 0xD9, 0x33), 1));
    p.drawLine(l.separator.left, l.separator.top, l.separator.right(), l.separator.top);
    p.setPen(palette().color(QPalette::ToolTipText));
    p.setFont(BalloonQFont(BalloonFont::kHelp));
    p.drawText(ToQRect(l.help_box), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(l.help));
  }
  if (l.show_close) {
    const QRect c = ToQRect(l.close_box);
    const CloseLook look = model_.close_look();
    p.setPen(QPen(QColor(90, 90, 90), 1));
    // The close box is dark red when pressed, lighter red on hover, near-white when passive. Its
    // cross is white unless passive.
    p.setBrush(look == CloseLook::kPressed ? QColor(200, 80, 70)
               : look == CloseLook::kHover ? QColor(235, 120, 110)
                                           : QColor(250, 250, 250));
    p.drawRoundedRect(QRectF(c).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    p.setPen(QPen(look == CloseLook::kPassive ? QColor(70, 70, 70) : Qt::white, 1.6));
    const QRectF x = QRectF(c).adjusted(4, 4, -4, -4);
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
  }
}

void BalloonView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The close box is tested in widget coordinates, the same as the layout. Drags report global
  // coordinates because the window itself moves under the pointer.
  if (OverClose(e->position().toPoint())) {
    close_pressed_ = true;
    model_.ClosePressed();
  } else {
    const QPoint g = e->globalPosition().toPoint();
    model_.MouseDown(g.x(), g.y());
  }
  update();
}

void BalloonView::mouseMoveEvent(QMouseEvent* e) {
  const bool held = (e->buttons() & Qt::LeftButton) != 0;
  // Hover shows only with no button held. While the close box is held, moves are neither hover nor
  // drag.
  if (!held && OverClose(e->position().toPoint())) {
    model_.CloseHover();
  } else if (!close_pressed_) {
    const QPoint g = e->globalPosition().toPoint();
    model_.MouseMove(g.x(), g.y(), held);
    if (held) FollowDrag();
  }
  update();
}

void BalloonView::mouseReleaseEvent(QMouseEvent* e) {
  if (close_pressed_) {
    close_pressed_ = false;
    model_.CloseReleased(OverClose(e->position().toPoint()));
  } else {
    model_.MouseUp();
  }
  update();
}

void BalloonView::leaveEvent(QEvent*) {
  if (!close_pressed_ && model_.close_look() == CloseLook::kHover) {
    // Qt sends no more moves once the pointer has left, so the model gets an unheld move at (0,0)
    // in its place.
    model_.MouseMove(0, 0, false);
    update();
  }
}

}  // namespace keytap
