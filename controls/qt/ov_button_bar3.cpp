/*
 * Presents a ButtonBar3 model as a Qt widget. The model keeps items, layout, highlight and pressed
 * state in along/across bar coordinates; this widget turns those into screen rectangles with
 * ToQRect, paints them, and feeds the model mouse events and Alt keys. The constructor wires model
 * callbacks to repaint and to the Click and mouse signals, and gives the model Qt font metrics for
 * sizing captions. Icons live here in icons_, keyed by the index the model returns from Add. Add,
 * Clear and SetCaption rebuild the access-key shortcuts, and painting runs background, pressed
 * frames, the highlight, then items, each layer over the last.
 */
#include "controls/qt/ov_button_bar3.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QToolTip>
#include <algorithm>
#include <set>

#include "controls/button3_layout.h"
#include "controls/qt/ov_shape_grad3.h"

namespace controls {
namespace {

// The drop-down triangle is 7 pixels wide and 4 high, apex down.
constexpr int kMarkerWidth = 7;  // the drop-down triangle
constexpr int kMarkerHeight = 4;

}  // namespace

ovButtonBar3::ovButtonBar3(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  model_.SetOnChange([this] { update(); });
  model_.SetOnClick([this](int index) { emit Click(index); });
  // The signals carry shift_, which each mouse handler stores before calling the model, so a
  // signal raised during that call reports that event's Shift state.
  model_.SetOnMouseUpButton(
      [this](int button, int x, int y) { emit MouseUpButton(button, shift_, x, y); });
  model_.SetOnMouseMoveButton(
      [this](int index, int x, int y) { emit MouseMoveButton(index, shift_, x, y); });
  model_.SetOnMouseMove([this](int button, int x, int y) { emit MouseMove(button, shift_, x, y); });
  model_.SetOnMouseDown([this](int button, int x, int y) { emit MouseDown(button, shift_, x, y); });
  model_.SetOnMouseUp([this](int button, int x, int y) { emit MouseUp(button, shift_, x, y); });
  // Only the highlighted button's rectangle counts, not the whole bar.
  model_.SetCursorProbe([this] { return CursorInHighlight(); });
  model_.SetTextMeasure([this](const std::string& caption) {
    return QFontMetrics(font()).horizontalAdvance(QString::fromStdString(CaptionText(caption)));
  });
  // SyncSize rather than Resize, so model_size_ records the size and a later resize to that same
  // size is skipped.
  SyncSize();
}

// The shortcuts are children of this widget; they go before it does.
ovButtonBar3::~ovButtonBar3() = default;

int ovButtonBar3::Add(const QIcon& pic, const QIcon& pic_disabled, int index, const QString& tag,
                      const QString& resname, int flags) {
  Icons icons{pic, pic_disabled};
  // With resname "save" the files tried are save.png and save_.png in the resfile_ folder; both
  // the name and the folder must be set.
  if (!resname.isEmpty() && !resfile_.isEmpty()) {
    const QDir folder(resfile_);
    const QString normal = folder.filePath(resname + ".png");
    const QString disabled = folder.filePath(resname + "_.png");
    // A missing icon file falls back to the picture given.
    if (QFileInfo::exists(normal)) {
      icons.normal = QIcon(normal);
      // Once the file is used, a missing disabled file clears the disabled icon, so painting falls
      // back to the normal icon's disabled mode rather than pic_disabled.
      icons.disabled = QFileInfo::exists(disabled) ? QIcon(disabled) : QIcon();
    }
  }
  ButtonBarAddArgs args;
  // Only an item with a normal icon passes a picture size, an IconSize_ square; otherwise the
  // args' defaults stand.
  if (!icons.normal.isNull()) {
    args.picture_width = model_.IconSize_();
    args.picture_height = model_.IconSize_();
  }
  args.index = index;
  args.tag = tag.toStdString();
  args.flags = flags;
  const int used = model_.Add(args);
  // Icons are stored under the index the model chose, which may differ from the index asked for.
  icons_[used] = icons;
  UpdateAccessKeys();
  return used;
}

void ovButtonBar3::Clear() {
  // Model and icons are cleared together so no old icon attaches to a new item at the same index.
  model_.Clear();
  icons_.clear();
  UpdateAccessKeys();
  update();
}

void ovButtonBar3::SetCaption(int index, const QString& caption) {
  model_.SetCaption(index, caption.toStdString());
  UpdateAccessKeys();
}

void ovButtonBar3::SetButtonPic(int index, const QIcon& pic) {
  if (index < 0 || index >= model_.count()) return;
  icons_[index].normal = pic;
  update();
}

void ovButtonBar3::SetBackgound(const QPixmap& picleft, const QPixmap& picmid) {
  back_left_ = picleft;
  back_mid_ = picmid;
  update();
}

void ovButtonBar3::SetBackColorCaption(int colour) {
  back_color_caption_ = colour;
  update();
}

void ovButtonBar3::SetBackColorLeftRight(uint colour) {
  back_color_left_right_ = colour;
  update();
}

void ovButtonBar3::SetForeColorCaption(uint colour) {
  fore_color_caption_ = colour;
  update();
}

void ovButtonBar3::SetBackgroundColor_(uint colour) {
  background_ = colour;
  update();
}

void ovButtonBar3::SetOrientationValue(int o) {
  if (o != 0 && o != 1) return;  // not an orientation: ignored
  model_.SetOrientation(static_cast<tOrientation>(o));
}

void ovButtonBar3::UpdateAccessKeys() {
  access_keys_.clear();
  // The set keeps one entry per key: two Qt shortcuts on the same sequence would be ambiguous and
  // raise activatedAmbiguously instead of activated.
  std::set<char> keys;
  for (int i = 0; i < model_.count(); ++i) {
    const char key = AccessKeyOf(model_.Caption(i));
    if (key != 0) keys.insert(key);
  }
  // One shortcut per key: the model clicks every button that marks it.
  for (const char key : keys) {
    auto shortcut =
        std::make_unique<QShortcut>(QKeySequence(Qt::ALT | static_cast<Qt::Key>(key)), this);
    connect(shortcut.get(), &QShortcut::activated, this, [this, key] { model_.AltKey(key); });
    access_keys_.push_back(std::move(shortcut));
  }
}

// Model rectangles are along/across the bar; the model's ToXY turns them into x/y for the current
// orientation.
QRect ovButtonBar3::ToQRect(const BarRect& along_across) const {
  const BarRect r = model_.ToXY(along_across);
  return QRect(r.left, r.top, r.width, r.height);
}

QRect ovButtonBar3::ButtonRect(int index) const {
  const ButtonBarItem& item = model_.Item(index);
  return ToQRect(BarRect{item.left, item.top, item.width, item.height});
}

bool ovButtonBar3::CursorInHighlight() const {
  const int index = model_.HighlightIndex();
  if (index < 0) return false;
  const QRect rect = ToQRect(model_.HighlightRect(index));
  return rect.contains(mapFromGlobal(QCursor::pos()));
}

bool ovButtonBar3::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    const int index = model_.IndexAt(help->pos().x(), help->pos().y());
    const QString text = index < 0 ? QString() : ToolTipText_(index);
    if (text.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      // Passing the button's rectangle hides the tip once the pointer leaves that button.
      QToolTip::showText(help->globalPos(), text, this, ButtonRect(index));
    }
    // Returning true either way keeps QWidget from showing a widget-wide tooltip.
    return true;
  }
  return QWidget::event(event);
}

void ovButtonBar3::PaintBackground(QPainter& painter) const {
  painter.fillRect(rect(), QColor(ToQRgb(background_)));
  const int style = model_.style();
  // Styles 2, 3 and 5 draw background pictures; style 3 skips the left one.
  const bool pictures = style == 2 || style == 3 || style == 5;
  int mid_left = 0;
  if (pictures && style != 3 && !back_left_.isNull()) {
    // The left picture keeps its width and is stretched to the bar's height; with it 10 wide on a
    // 200-wide bar, the middle picture fills x 10 to 199.
    painter.drawPixmap(QRect(QPoint(0, 0), back_left_.size().scaled(back_left_.width(), height(),
                                                                    Qt::IgnoreAspectRatio)),
                       back_left_);
    mid_left = back_left_.width();
  }
  if (pictures && !back_mid_.isNull()) {
    painter.drawPixmap(QRect(mid_left, 0, width() - mid_left, height()), back_mid_);
  }
  const QColor line(ToQRgb(back_color_left_right_));
  // Styles 2 and 5 get a one-pixel line on the left edge, and style 5 one on the right as well.
  if (style == 2 || style == 5) painter.fillRect(QRect(0, 0, 1, height()), line);
  if (style == 5) painter.fillRect(QRect(width() - 1, 0, 1, height()), line);
}

void ovButtonBar3::PaintHighlight(QPainter& painter, int index, Colorref colour) {
  const QRect at = ToQRect(model_.HighlightRect(index));
  if (at.isEmpty()) return;
  // The highlight shape is reused and resized only when the rectangle's size changes; its colours
  // are set on every paint.
  if (highlight_shape_.Width() != at.width() || highlight_shape_.Height() != at.height()) {
    highlight_shape_.Resize(at.width(), at.height());
  }
  highlight_shape_.SetSelColors(colour);
  highlight_shape_.SetBorderColor(model_.HoverBorderColor());
  painter.drawImage(at.topLeft(), ToQImage(highlight_shape_.Render()));
}

void ovButtonBar3::PaintPressedFrame(QPainter& painter, int index) const {
  const QRect at = ToQRect(model_.HighlightRect(index));
  if (at.isEmpty()) return;
  painter.fillRect(at, QColor(ToQRgb(model_.PressedFillColor())));
  painter.setPen(QColor(ToQRgb(model_.PressedBorderColor())));
  // Shrinking by one keeps the one-pixel outline inside the rectangle: a 20x20 frame is outlined
  // on pixels 0 to 19.
  painter.drawRect(at.adjusted(0, 0, -1, -1));
}

void ovButtonBar3::PaintItem(QPainter& painter, int index) const {
  const ButtonBarItem& item = model_.Item(index);
  if (!item.shown) return;
  const bool hor = model_.Orientation() == tOrientation::hor;
  if (item.separator) {
    // A thin bar: a dark and a light line, centred in the item.
    const int along = item.left + (item.width - ButtonBar3::kSeparatorThickness) / 2;
    const QRect dark = ToQRect(BarRect{along, item.top, 1, item.height});
    const QRect light = ToQRect(BarRect{along + 1, item.top, 1, item.height});
    painter.fillRect(dark, QColor(ToQRgb(kSeparatorDark)));
    painter.fillRect(light, QColor(ToQRgb(kSeparatorLight)));
    return;
  }
  if (!item.text_item) {
    // Icon sizes are in x/y, so for a vertical bar they are swapped into along/across order before
    // ToQRect converts the rectangle.
    const int icon_along = hor ? item.icon_width : item.icon_height;
    const int icon_across = hor ? item.icon_height : item.icon_width;
    const QRect at = ToQRect(BarRect{item.icon_left, item.icon_top, icon_along, icon_across});
    const auto found = icons_.find(index);
    if (found != icons_.end() && !found->second.normal.isNull()) {
      const Icons& icons = found->second;
      QPixmap pixmap;
      // A disabled icon given by the caller or a file wins; otherwise Qt derives a disabled look
      // from the normal icon.
      if (model_.ShowsDisabledPicture(index)) {
        pixmap = icons.disabled.isNull()
                     ? icons.normal.pixmap(at.size(), devicePixelRatioF(), QIcon::Disabled)
                     : icons.disabled.pixmap(at.size(), devicePixelRatioF());
      } else {
        // Pixmaps are requested at the device pixel ratio, so icons stay sharp on high-density
        // screens.
        pixmap = icons.normal.pixmap(at.size(), devicePixelRatioF());
      }
      painter.drawPixmap(at, pixmap);
    }
  }
  if (item.show_caption) {
    const QRect at = ToQRect(
        BarRect{item.caption_left, item.caption_top, item.caption_width, item.caption_height});
    if (back_color_caption_ != kNoCaptionBack) {
      painter.fillRect(at, QColor(ToQRgb(static_cast<Colorref>(back_color_caption_))));
    }
    painter.setPen(QColor(ToQRgb(item.enabled ? fore_color_caption_ : kDisabledCaption)));
    // Text items and LabelPos 1 put the caption beside the icon, left-aligned and vertically
    // centred; otherwise it is centred across and set at the top.
    const bool beside = item.text_item || model_.LabelPos() == 1;
    const int align =
        beside ? (Qt::AlignLeft | Qt::AlignVCenter) : (Qt::AlignHCenter | Qt::AlignTop);
    painter.drawText(at, align | Qt::TextShowMnemonic, Caption(index));
  }
  if (item.flags & kButtonFlagDropDown) {
    // The marker is a glyph-sized cell whose arrow sits in its middle, so
    // that the cell may start above the caption (and the bar's top) while
    // the arrow stays whole beside the caption's upper half.
    const int cell_height = fontMetrics().height();
    // With a font height of 16 the arrow starts 6 pixels below marker_top: (16 - 4) / 2.
    const QRect at =
        ToQRect(BarRect{item.marker_left, item.marker_top + (cell_height - kMarkerHeight) / 2,
                        kMarkerWidth, kMarkerHeight});
    // The points are the top-left, the top-right 6 pixels across, and the apex 3 across and 3
    // down, giving a triangle that points down.
    const QPoint triangle[] = {at.topLeft(), QPoint(at.left() + kMarkerWidth - 1, at.top()),
                               QPoint(at.left() + kMarkerWidth / 2, at.top() + kMarkerHeight - 1)};
    const QColor arrow(ToQRgb(fore_color_caption_));
    painter.setPen(arrow);  // the outline too, so that the corners are drawn
    painter.setBrush(arrow);
    painter.drawPolygon(triangle, 3);
    painter.setBrush(Qt::NoBrush);
  }
}

void ovButtonBar3::paintEvent(QPaintEvent* /*event*/) {
  // A hidden bar gets no resize event until shown, so paint brings the model to the current size
  // first.
  SyncSize();
  QPainter painter(this);
  PaintBackground(painter);
  for (int i = 0; i < model_.count(); ++i) {
    // Pressed frames go under the highlight and the items, and only for shown items.
    if (model_.ButtonPressed(i) && model_.Item(i).shown) PaintPressedFrame(painter, i);
  }
  const int highlight = model_.HighlightIndex();
  if (highlight >= 0) PaintHighlight(painter, highlight, model_.HighlightColor());
  for (int i = 0; i < model_.count(); ++i) PaintItem(painter, i);
}

void ovButtonBar3::resizeEvent(QResizeEvent* /*event*/) { SyncSize(); }

void ovButtonBar3::SyncSize() {
  // model_size_ is the last size given to the model, so the calls made from every mouse event cost
  // little when nothing changed.
  if (model_size_ == size()) return;
  model_size_ = size();
  model_.Resize(width(), height());
}

void ovButtonBar3::mouseMoveEvent(QMouseEvent* event) {
  SyncSize();
  shift_ = ShiftKeyBits(event->modifiers());
  const QPoint at = event->position().toPoint();
  model_.MouseMove(MouseButtonBits(event->buttons()), at.x(), at.y());
}

void ovButtonBar3::mousePressEvent(QMouseEvent* event) {
  SyncSize();
  shift_ = ShiftKeyBits(event->modifiers());
  const QPoint at = event->position().toPoint();
  model_.MouseDown(MouseButtonBits(event->button()), at.x(), at.y());
}

void ovButtonBar3::mouseReleaseEvent(QMouseEvent* event) {
  SyncSize();
  shift_ = ShiftKeyBits(event->modifiers());
  const QPoint at = event->position().toPoint();
  model_.MouseUp(MouseButtonBits(event->button()), at.x(), at.y());
}

}  // namespace controls
