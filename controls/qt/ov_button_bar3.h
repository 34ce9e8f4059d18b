// ovButtonBar3 as a Qt widget: a tool bar of icon buttons with captions,
// separators and a highlight that follows the mouse. The model
// (controls/button_bar3.h) arranges the buttons, moves the highlight and
// decides clicks; this widget measures captions, paints the background,
// highlight, pressed frames, icons, captions and drop-down markers where
// the model says, and forwards mouse and access keys. Its hover timer is a
// form timer of the platform loop, so the program runs Qt inside that loop.
// Icons come from the caller as QIcon (or from icon files of `Resfile`);
// colours are COLORREF values, -1 meaning "none" where noted; sizes are
// device-independent pixels.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "controls/button_bar3.h"
#include "controls/shape_grad3.h"

class QShortcut;

namespace controls {

class ovButtonBar3 : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int IconSize_ READ IconSize_ WRITE SetIconSize_)
  Q_PROPERTY(QString Resfile READ Resfile WRITE SetResfile)
  Q_PROPERTY(int CharSet READ CharSet WRITE SetCharSet)
  Q_PROPERTY(int BackColorCaption READ BackColorCaption WRITE SetBackColorCaption)
  Q_PROPERTY(uint BackColorLeftRight READ BackColorLeftRight WRITE SetBackColorLeftRight)
  Q_PROPERTY(uint ForeColorCaption READ ForeColorCaption WRITE SetForeColorCaption)
  Q_PROPERTY(int count READ count)
  Q_PROPERTY(int style READ style WRITE Setstyle)
  Q_PROPERTY(int Edges READ Edges WRITE SetEdges)
  Q_PROPERTY(int ButtonWidth READ ButtonWidth WRITE SetButtonWidth)
  Q_PROPERTY(int MinButtonWidth READ MinButtonWidth WRITE SetMinButtonWidth)
  Q_PROPERTY(uint HoverColor READ HoverColor WRITE SetHoverColor)
  Q_PROPERTY(int ShapeHoverHeight READ ShapeHoverHeight WRITE SetShapeHoverHeight)
  Q_PROPERTY(bool AutoRedraw READ AutoRedraw WRITE SetAutoRedraw)
  Q_PROPERTY(int ShapeHoverWidth READ ShapeHoverWidth WRITE SetShapeHoverWidth)
  Q_PROPERTY(bool ShowLabel READ ShowLabel WRITE SetShowLabel)
  Q_PROPERTY(int LabelPos READ LabelPos WRITE SetLabelPos)
  Q_PROPERTY(int ButtonTop READ ButtonTop WRITE SetButtonTop)
  Q_PROPERTY(int ButtonLeft READ ButtonLeft WRITE SetButtonLeft)
  Q_PROPERTY(int ButtonHight READ ButtonHight WRITE SetButtonHight)
  Q_PROPERTY(int Orientation READ OrientationValue WRITE SetOrientationValue)
  Q_PROPERTY(uint BackgroundColor_ READ BackgroundColor_ WRITE SetBackgroundColor_)

 public:
  // No caption background.
  static constexpr int kNoCaptionBack = -1;
  // The bar's background and the lines at its ends.
  static constexpr Colorref kDefaultBackground = 0xF0F0F0;
  static constexpr Colorref kDefaultEndLines = 0xA0A0A0;
  static constexpr Colorref kSeparatorDark = 0xA0A0A0;
  static constexpr Colorref kSeparatorLight = 0xFFFFFF;
  static constexpr Colorref kDisabledCaption = 0xA0A0A0;

  explicit ovButtonBar3(QWidget* parent = nullptr);
  ~ovButtonBar3() override;
  ovButtonBar3(const ovButtonBar3&) = delete;
  ovButtonBar3& operator=(const ovButtonBar3&) = delete;

  // Buttons. Without a picture (a null icon) Add appends a separator; with
  // a resource name and a `Resfile` folder, "<resname>.png" and
  // "<resname>_.png" there are the icon and the disabled icon. Returns the
  // index used.
  int Add(const QIcon& pic = QIcon(), const QIcon& pic_disabled = QIcon(), int index = -1,
          const QString& tag = QString(), const QString& resname = QString(), int flags = 0);
  void Clear();
  int count() const { return model_.count(); }
  int ButtonPosMid(int index) const { return model_.ButtonPosMid(index); }
  int GetButtonPos(int index) const { return model_.GetButtonPos(index); }
  QString Tag_(int index) const { return QString::fromStdString(model_.Tag_(index)); }
  void SetTag_(int index, const QString& tag) { model_.SetTag_(index, tag.toStdString()); }
  QString Caption(int index) const { return QString::fromStdString(model_.Caption(index)); }
  void SetCaption(int index, const QString& caption);
  QString ToolTipText_(int index) const {
    return QString::fromStdString(model_.ToolTipText_(index));
  }
  void SetToolTipText_(int index, const QString& text) {
    model_.SetToolTipText_(index, text.toStdString());
  }
  int Buttonalignment(int index) const { return model_.Buttonalignment(index); }
  void SetButtonalignment(int index, int alignment) { model_.SetButtonalignment(index, alignment); }
  int AdditionalButtonWidth(int index) const { return model_.AdditionalButtonWidth(index); }
  void SetAdditionalButtonWidth(int index, int pixels) {
    model_.SetAdditionalButtonWidth(index, pixels);
  }
  bool enabled_(int index) const { return model_.enabled_(index); }
  void Setenabled_(int index, bool on) { model_.Setenabled_(index, on); }
  bool Visible_(int index) const { return model_.Visible_(index); }
  void SetVisible_(int index, bool on) { model_.SetVisible_(index, on); }
  bool ButtonPressed(int index) const { return model_.ButtonPressed(index); }
  void SetButtonPressed(int index, bool on) { model_.SetButtonPressed(index, on); }
  void SetButtonPic(int index, const QIcon& pic);
  // Background pictures: the left end and the middle, stretched (styles 2,
  // 3 and 5 show them).
  void SetBackgound(const QPixmap& picleft, const QPixmap& picmid);
  // The background already spans the whole width; kept for callers.
  void SetBackStyleToWidth() { update(); }
  int GetMinWidth(int mode) const { return model_.GetMinWidth(mode); }
  int GetMinHeight() const { return model_.GetMinHeight(); }
  static uint GetColor3(uint colour, double brightness) { return ScaleColor(colour, brightness); }
  static uint GetColor4(uint colour, double brightness) {
    return ContrastColor(colour, brightness);
  }

  // Bar properties.
  int IconSize_() const { return model_.IconSize_(); }
  void SetIconSize_(int pixels) { model_.SetIconSize_(pixels); }
  QString Resfile() const { return resfile_; }
  void SetResfile(const QString& folder) { resfile_ = folder; }
  int CharSet() const { return char_set_; }
  void SetCharSet(int char_set) { char_set_ = char_set; }
  int BackColorCaption() const { return back_color_caption_; }
  void SetBackColorCaption(int colour);
  uint BackColorLeftRight() const { return back_color_left_right_; }
  void SetBackColorLeftRight(uint colour);
  uint ForeColorCaption() const { return fore_color_caption_; }
  void SetForeColorCaption(uint colour);
  int style() const { return model_.style(); }
  void Setstyle(int style) { model_.Setstyle(style); }
  int Edges() const { return model_.Edges(); }
  void SetEdges(int edges) { model_.SetEdges(edges); }
  int ButtonWidth() const { return model_.ButtonWidth(); }
  void SetButtonWidth(int pixels) { model_.SetButtonWidth(pixels); }
  int MinButtonWidth() const { return model_.MinButtonWidth(); }
  void SetMinButtonWidth(int pixels) { model_.SetMinButtonWidth(pixels); }
  uint HoverColor() const { return model_.HoverColor(); }
  void SetHoverColor(uint colour) { model_.SetHoverColor(colour); }
  int ShapeHoverHeight() const { return shape_hover_height_; }
  void SetShapeHoverHeight(int pixels) { shape_hover_height_ = pixels; }
  bool AutoRedraw() const { return model_.AutoRedraw(); }
  void SetAutoRedraw(bool on) { model_.SetAutoRedraw(on); }
  int ShapeHoverWidth() const { return shape_hover_width_; }
  void SetShapeHoverWidth(int pixels) { shape_hover_width_ = pixels; }
  bool ShowLabel() const { return model_.ShowLabel(); }
  void SetShowLabel(bool on) { model_.SetShowLabel(on); }
  int LabelPos() const { return model_.LabelPos(); }
  void SetLabelPos(int pos) { model_.SetLabelPos(pos); }
  int ButtonTop() const { return button_top_; }
  void SetButtonTop(int pixels) { button_top_ = pixels; }
  int ButtonLeft() const { return model_.ButtonLeft(); }
  void SetButtonLeft(int pixels) { model_.SetButtonLeft(pixels); }
  int ButtonHight() const { return model_.ButtonHight(); }
  void SetButtonHight(int pixels) { model_.SetButtonHight(pixels); }
  tOrientation Orientation() const { return model_.Orientation(); }
  void SetOrientation(tOrientation o) { model_.SetOrientation(o); }
  uint BackgroundColor_() const { return background_; }
  void SetBackgroundColor_(uint colour);

  // For display (a gallery): the highlight stays behind `index`, hovered
  // or pressed; -1 releases it.
  void HoldHighlight(int index, bool pressed) { model_.HoldHighlight(index, pressed); }

  // Where button `index` stands in widget pixels (its item rectangle).
  QRect ButtonRect(int index) const;
  const ButtonBar3& model() const { return model_; }

 signals:
  void Click(int index);
  void MouseUpButton(int button, int shift, int x, int y);
  void MouseMoveButton(int index, int shift, int x, int y);
  void MouseMove(int button, int shift, int x, int y);
  void MouseDown(int button, int shift, int x, int y);
  void MouseUp(int button, int shift, int x, int y);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct Icons {
    QIcon normal;
    QIcon disabled;
  };

  int OrientationValue() const { return static_cast<int>(model_.Orientation()); }
  void SetOrientationValue(int o);
  void UpdateAccessKeys();
  // A hidden widget gets its resize event only when shown.
  void SyncSize();
  bool CursorInHighlight() const;
  QRect ToQRect(const BarRect& along_across) const;
  void PaintBackground(QPainter& painter) const;
  void PaintHighlight(QPainter& painter, int index, Colorref colour);
  void PaintPressedFrame(QPainter& painter, int index) const;
  void PaintItem(QPainter& painter, int index) const;

  ButtonBar3 model_;
  std::map<int, Icons> icons_;
  QString resfile_;
  int char_set_ = 0;
  int back_color_caption_ = kNoCaptionBack;
  Colorref back_color_left_right_ = kDefaultEndLines;
  Colorref fore_color_caption_ = 0x000000;
  Colorref background_ = kDefaultBackground;
  int shape_hover_height_ = 0;
  int shape_hover_width_ = 0;
  int button_top_ = 0;
  QPixmap back_left_;
  QPixmap back_mid_;
  ShapeGrad3 highlight_shape_;
  QSize model_size_;
  int shift_ = 0;  // shift keys of the event being forwarded
  std::vector<std::unique_ptr<QShortcut>> access_keys_;
};

}  // namespace controls
