/*
 * Builds the gallery window from top to bottom. The constructor calls one Add method per control
 * family. Each opens a titled grid with Section and fills it through Place, which puts a
 * fixed-size control in an even grid row and its wrapped caption in the odd row below. Live
 * controls have their Click signals connected to Report, which overwrites the single status label
 * that Status reads back. AddButtons must run before the window is shown, since it sets focused_,
 * which showEvent gives the focus to.
 */
#include "controls/gallery/gallery_window.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "controls/gallery/sample_icons.h"
#include "controls/qt/ov_button3.h"
#include "controls/qt/ov_button_bar3.h"
#include "controls/qt/ov_shape_grad3.h"
#include "controls/qt/ov_tool_tip3.h"

namespace gallery {
namespace {

using controls::ButtonLook;
using controls::ovButton3;
using controls::ovButtonBar3;
using controls::ovShapeGrad3;
using controls::OVToolTip3;
using controls::tBorder;
using controls::tOrientation;

// Captions are at least this wide. A 130-wide control still gets a 150-wide caption, while the
// 300-wide bars widen their caption to 300.
constexpr int kCaptionWidth = 150;
// Fixed sizes per kind of control. Place applies them with setFixedSize, so the grid can neither
// stretch nor shrink a control.
const QSize kShapeSize(130, 48);
const QSize kButtonSize(130, 34);
const QSize kPictureButtonSize(130, 52);
const QSize kBarSize(300, 30);
const QSize kTipSize(200, 44);

// Base colour of the coloured buttons: a light blue (COLORREF, red lowest).
constexpr uint kBlue = 0xE0A060;

// The colours BarIcon cycles through, one per icon index modulo 6.
const QColor kIconColours[] = {QColor(0x2E, 0x7D, 0x32), QColor(0x15, 0x65, 0xC0),
                               QColor(0xC6, 0x28, 0x28), QColor(0x6A, 0x1B, 0x9A),
                               QColor(0xEF, 0x6C, 0x00), QColor(0x00, 0x83, 0x8F)};

// Icon n is a disc in colour n mod 6 with the letter 'A' + n. In this file n runs only from 0 to
// 5, so each bar icon gets its own colour and a letter from A to F.
QIcon BarIcon(int n) { return SampleIcon(kIconColours[n % 6], QString(QChar('A' + n))); }

}  // namespace

GalleryWindow::GalleryWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle("ov3gallery - Fernlink control library");
  // Auto fill makes the widget paint its Window palette colour, which the next lines set to white.
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::white);
  setPalette(colours);
  // main_ must exist before the Add methods run, since Section appends every heading and grid to
  // it.
  main_ = new QVBoxLayout(this);
  main_->setSpacing(6);
  // The call order here is the order of the sections on screen. AddButtons also sets focused_,
  // which showEvent relies on.
  AddShapes();
  AddButtons();
  AddBars();
  AddToolTips();
  // Added after all sections, so the status line sits at the bottom of the window.
  status_ = new QLabel(this);
  status_->setFrameShape(QFrame::StyledPanel);
  main_->addWidget(status_);
  Report("Click a control: the events it raises show here.");
}

// Returns whatever Report set last, which at first is the hint set by the constructor.
QString GalleryWindow::Status() const { return status_->text(); }

void GalleryWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // focused_ is set by AddButtons, which the constructor always calls, so it is never null here.
  focused_->setFocus();
}

// Each event replaces the previous text, so only the latest event is visible.
void GalleryWindow::Report(const QString& event) { status_->setText(event); }

// Each call adds a 4-pixel gap, a bold heading and a fresh grid to main_, so sections stack in
// call order.
QGridLayout* GalleryWindow::Section(const QString& title) {
  auto* heading = new QLabel(title, this);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  main_->addSpacing(4);
  main_->addWidget(heading);
  // Created without a parent; addLayout below hands it to main_.
  auto* grid = new QGridLayout();
  grid->setHorizontalSpacing(14);
  grid->setVerticalSpacing(2);
  // Left and top alignment packs the cells into the top left corner instead of spreading them over
  // the window width.
  grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  main_->addLayout(grid);
  return grid;
}

// Grid rows come in pairs: cell row r puts the control in grid row 2r and its caption in grid row
// 2r + 1, so row 1 lands in grid rows 2 and 3.
void GalleryWindow::Place(QGridLayout* grid, int row, int column, QWidget* control, QSize size,
                          const QString& caption) {
  control->setFixedSize(size);
  grid->addWidget(control, 2 * row, column, Qt::AlignLeft | Qt::AlignTop);
  auto* label = new QLabel(caption, this);
  label->setWordWrap(true);
  label->setFixedWidth(std::max(size.width(), kCaptionWidth));
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Nine tenths of the default point size, for example 10 pt becomes 9 pt. The width and font are
  // set before the height is measured below, so the reserved height fits the final text.
  QFont small = label->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  label->setFont(small);
  // A grid does not ask wrapped labels for their height: reserve it.
  label->setMinimumHeight(label->heightForWidth(label->width()));
  grid->addWidget(label, 2 * row + 1, column, Qt::AlignLeft | Qt::AlignTop);
}

// Two rows of five gradient shapes. The shape helper sets top, bottom, border style and a 0x808080
// border colour on each, and every case below changes only what its caption names.
void GalleryWindow::AddShapes() {
  QGridLayout* grid = Section("ovShapeGrad3: gradient shapes");
  auto shape = [this](uint top, uint bottom, tBorder border) {
    auto* s = new ovShapeGrad3(this);
    s->SetColorTop(top);
    s->SetColorBottom(bottom);
    s->SetBorderStyle(border);
    s->SetBorderColor(0x808080);
    return s;
  };
  Place(grid, 0, 0, shape(0xFFFFFF, 0xE0E0E0, tBorder::Normal), kShapeSize,
        "defaults: white to &HE0E0E0, border");
  Place(grid, 0, 1, shape(0xFFF0E0, 0xC08040, tBorder::None), kShapeSize, "BorderStyle None");
  Place(grid, 0, 2, shape(0xE0FFE0, 0x40A040, tBorder::Round), kShapeSize, "BorderStyle Round");
  Place(grid, 0, 3, shape(0xE0E0FF, 0x4040C0, tBorder::NoneRound), kShapeSize,
        "BorderStyle NoneRound");
  // This shape and the next pass 0 for top and bottom, then call SetSelColors with one base
  // colour: a light one here and a dark one below.
  ovShapeGrad3* light = shape(0, 0, tBorder::Normal);
  light->SetSelColors(0x3FABFF);
  Place(grid, 0, 4, light, kShapeSize, "SetSelColors &H3FABFF (light base)");

  ovShapeGrad3* dark = shape(0, 0, tBorder::Normal);
  dark->SetSelColors(0x603020);
  Place(grid, 1, 0, dark, kShapeSize, "SetSelColors &H603020 (dark base: weaker lightening)");
  ovShapeGrad3* four = shape(0xFFFFFF, 0xFFE0C0, tBorder::Normal);
  // Positions 33 and 66 split the height into thirds. RedrawIt is called only after all four
  // values are set.
  four->SetPosColorMid_(33);
  four->SetPosColorMid2_(66);
  four->SetColorMid(0xC08040);
  four->SetColorMid2(0x804020);
  four->RedrawIt();
  Place(grid, 1, 1, four, kShapeSize, "four colours, ColorMid at 33 %, ColorMid2 at 66 %");
  ovShapeGrad3* angle10 = shape(0xF0F0F0, 0x808080, tBorder::Normal);
  angle10->SetAngle(10);
  Place(grid, 1, 2, angle10, kShapeSize, "Angle 10: slanted bands");
  ovShapeGrad3* angle30 = shape(0xC0F0FF, 0x0080C0, tBorder::None);
  angle30->Setlinewidth(4);
  angle30->SetAngle(30);
  Place(grid, 1, 3, angle30, kShapeSize, "Angle 30, linewidth 4, no border");
  ovShapeGrad3* same = shape(0xD0E8F8, 0xD0E8F8, tBorder::Round);
  Place(grid, 1, 4, same, kShapeSize, "ColorTop = ColorBottom: flat");
}

// Three pair rows. Row 0 shows the plain looks, row 1 the same looks built with SetSelColors plus
// the focus button, and row 2 picture placements. The button helper gives every button its
// caption, the custom pointer and a Click handler that reports the caption.
void GalleryWindow::AddButtons() {
  QGridLayout* grid = Section("ovButton3: buttons (hovered and pressed are held for display)");
  auto button = [this](const QString& caption) {
    auto* b = new ovButton3(this);
    b->SetCaption(caption);
    b->SetMousePointer(ovButton3::kCustomPointer);
    // The lambda reads the caption at click time, so the report shows the caption as it is then.
    connect(b, &ovButton3::Click, this,
            [this, b] { Report(QString("ovButton3 \"%1\": Click").arg(b->Caption())); });
    return b;
  };
  // Only this button has '&' before C, so Alt+C has a single target. The held copies below use the
  // plain caption.
  Place(grid, 0, 0, button("&Connect"), kButtonSize, "normal (live; Alt+C clicks it)");
  ovButton3* hovered = button("Connect");
  hovered->SetColorTopHover(0xFFF4E8);
  hovered->SetColorBottomHover(0xF0C890);
  // HoldLook keeps this button drawn as hovered without a mouse over it. The pressed copy below
  // does the same for the pressed look.
  hovered->HoldLook(ButtonLook::Hovered);
  Place(grid, 0, 1, hovered, kButtonSize, "hovered (ColorTopHover, ColorBottomHover)");
  ovButton3* pressed = button("Connect");
  pressed->HoldLook(ButtonLook::Pressed);
  Place(grid, 0, 2, pressed, kButtonSize, "pressed (no base colour)");
  ovButton3* disabled = button("Connect");
  disabled->SetEnabled(false);
  Place(grid, 0, 3, disabled, kButtonSize, "disabled");
  ovButton3* two_colour = button("Two colours");
  two_colour->SetColorTop(0xFFFFFF);
  two_colour->SetColorBottom(0xB0D8B0);
  two_colour->SetColorTopHover(0xFFFFFF);
  two_colour->SetColorBottomHover(0x80C880);
  Place(grid, 0, 4, two_colour, kButtonSize, "ColorTop/ColorBottom and hover colours (live)");
  // focused_ sits alone in column 5 of pair row 1, which is grid rows 2 and 3. showEvent gives it
  // the focus so its dotted mark shows.
  focused_ = button("Focus");
  Place(grid, 1, 5, focused_, kButtonSize, "keyboard focus: dotted mark (Space clicks)");

  // Only this button takes Alt+S; the other SetSelColors copies use plain Send for the same reason
  // as the Connect buttons.
  ovButton3* base = button("&Send");
  base->SetSelColors(kBlue);
  Place(grid, 1, 0, base, kButtonSize, "SetSelColors: normal (live; Alt+S)");
  ovButton3* base_hovered = button("Send");
  base_hovered->SetSelColors(kBlue);
  base_hovered->HoldLook(ButtonLook::Hovered);
  Place(grid, 1, 1, base_hovered, kButtonSize, "SetSelColors: hovered");
  ovButton3* base_pressed = button("Send");
  base_pressed->SetSelColors(kBlue);
  base_pressed->HoldLook(ButtonLook::Pressed);
  Place(grid, 1, 2, base_pressed, kButtonSize, "SetSelColors: pressed");
  ovButton3* base_disabled = button("Send");
  base_disabled->SetSelColors(kBlue);
  base_disabled->SetEnabled(false);
  Place(grid, 1, 3, base_disabled, kButtonSize, "SetSelColors: disabled");
  ovButton3* no_hover = button("Start");
  no_hover->SetColorNoHover(0x60C060);
  no_hover->SetHoverColor(0x40D8FF);
  Place(grid, 1, 4, no_hover, kButtonSize, "ColorNoHover and HoverColor (live)");

  // One 24-pixel picture is shared by all picture buttons.
  const QPixmap phone = SamplePicture(QColor(0x15, 0x65, 0xC0), "P", 24);
  ovButton3* picture_only = button("");
  picture_only->SetImage(phone);
  Place(grid, 2, 0, picture_only, kPictureButtonSize, "picture, no caption: centred");
  // One caption per LabelPos value. The loop reads it with pos 0 to 3 and puts each button in
  // column pos + 1, after the picture-only button in column 0.
  const char* positions[] = {
      "LabelPos 0: picture above the caption", "LabelPos 1: picture at the left edge",
      "LabelPos 2: picture just before the caption", "LabelPos 3: picture just after the caption"};
  for (int pos = 0; pos < 4; ++pos) {
    ovButton3* b = button("Phones");
    b->SetImage(phone);
    b->SetLabelPos(pos);
    Place(grid, 2, pos + 1, b, kPictureButtonSize, positions[pos]);
  }
}

// The bar helper adds `buttons` icons with the tool tips "Button i" and reports Click(index).
// bar(0) gives an empty bar that is filled by hand below.
void GalleryWindow::AddBars() {
  QGridLayout* grid = Section("ovButtonBar3: button bars");
  auto bar = [this](int buttons) {
    auto* b = new ovButtonBar3(this);
    for (int i = 0; i < buttons; ++i) {
      b->Add(BarIcon(i));
      b->SetToolTipText_(i, QString("Button %1").arg(i));
    }
    connect(b, &ovButtonBar3::Click, this,
            [this](int index) { Report(QString("ovButtonBar3: Click(%1)").arg(index)); });
    return b;
  };

  // Built by hand because it needs separators, which Add() without an icon adds and the helper
  // never does.
  ovButtonBar3* live = new ovButtonBar3(this);
  connect(live, &ovButtonBar3::Click, this,
          [this](int index) { Report(QString("ovButtonBar3: Click(%1)").arg(index)); });
  live->Add(BarIcon(0));  // 0
  live->Add(BarIcon(1));  // 1
  live->Add();            // 2 separator
  live->Add(BarIcon(2));  // 3 hidden
  live->Add();            // 4 separator: meets 2 once 3 is hidden
  live->Add(BarIcon(3));  // 5
  live->Add(BarIcon(4));  // 6 disabled
  live->Add();            // 7 separator
  live->Add();            // 8 directly after a separator: hidden
  live->Add(BarIcon(5));  // 9
  // Indexes count separators too: index 3 is the third icon and index 6 the fifth.
  live->SetVisible_(3, false);
  live->Setenabled_(6, false);
  // Runs after all the Adds, so every index below count() gets a tip, separators included.
  for (int i = 0; i < live->count(); ++i) live->SetToolTipText_(i, QString("Button %1").arg(i));
  Place(grid, 0, 0, live, kBarSize,
        "live: button 3 hidden (no gap, one separator), button 6 disabled, a double separator "
        "drawn once");

  ovButtonBar3* hovered = bar(4);
  // false holds button 1 in its hovered highlight; true, in the next bar, holds it pressed.
  hovered->HoldHighlight(1, false);
  Place(grid, 0, 1, hovered, kBarSize, "hovered: the highlight behind button 1 (HoverColor)");
  ovButtonBar3* pressed = bar(4);
  pressed->HoldHighlight(1, true);
  Place(grid, 1, 0, pressed, kBarSize, "pressed: button 1 held down");
  ovButtonBar3* frame = bar(4);
  frame->SetButtonPressed(2, true);
  Place(grid, 1, 1, frame, kBarSize, "ButtonPressed(2): the pressed frame");

  // Starts empty from bar(0). The loop adds four captioned buttons, and only index 2 (&Tools) gets
  // the drop-down flag.
  ovButtonBar3* labels = bar(0);
  labels->SetShowLabel(true);
  // Access keys of their own: Alt+C and Alt+S belong to buttons above.
  const char* captions[] = {"&Dial", "&Phones", "&Tools", "&Help"};
  for (int i = 0; i < 4; ++i) {
    labels->Add(BarIcon(i), QIcon(), -1, QString(), QString(),
                i == 2 ? controls::kAddFlagDropDown : 0);
    labels->SetCaption(i, captions[i]);
  }
  // The marker reaches 3 pixels past its button: the next one keeps clear.
  labels->SetButtonalignment(3, 4);
  labels->SetAdditionalButtonWidth(3, 8);
  // 44 high instead of 30 to make room for the captions under the icons.
  Place(grid, 2, 0, labels, QSize(kBarSize.width(), 44),
        "ShowLabel: captions under the icons, a drop-down marker (live; Alt+D, P, T, H)");
  ovButtonBar3* beside = bar(0);
  beside->SetShowLabel(true);
  beside->SetLabelPos(1);
  beside->SetHoverColor(0xFFC890);
  const char* beside_captions[] = {"Scan", "Phones", "Tools"};
  for (int i = 0; i < 3; ++i) {
    beside->Add(BarIcon(i));
    beside->SetCaption(i, beside_captions[i]);
  }
  beside->HoldHighlight(1, false);
  Place(grid, 2, 1, beside, kBarSize,
        "LabelPos 1: captions beside the icons; HoverColor &HFFC890, held on 1");

  // Placed directly rather than through Place because it spans several grid rows. Its indexes are
  // 0 and 1 icons, 2 a separator, 3 and 4 icons, 5 a separator and 6 an icon, so 3 is the third
  // icon and 6 the fifth.
  auto* vertical = new ovButtonBar3(this);
  vertical->SetOrientation(tOrientation::vert);
  connect(vertical, &ovButtonBar3::Click, this,
          [this](int index) { Report(QString("vertical ovButtonBar3: Click(%1)").arg(index)); });
  vertical->Add(BarIcon(0));
  vertical->Add(BarIcon(1));
  vertical->Add();
  vertical->Add(BarIcon(2));
  vertical->Add(BarIcon(3));
  vertical->Add();
  vertical->Add(BarIcon(4));
  vertical->SetVisible_(3, false);
  vertical->Setenabled_(6, false);
  vertical->setFixedSize(30, 150);
  // A span of 5 from row 0 covers grid rows 0 to 4, so the caption at row 5 lines up with the last
  // caption row of the other columns, whose pair row 2 ends at grid row 5.
  grid->addWidget(vertical, 0, 2, 5, 1, Qt::AlignLeft | Qt::AlignTop);
  auto* vertical_caption = new QLabel("vertical (live): button 3 hidden, button 6 disabled", this);
  vertical_caption->setWordWrap(true);
  vertical_caption->setFixedWidth(kCaptionWidth);
  // The height is reserved for the same reason as in Place.
  vertical_caption->setMinimumHeight(vertical_caption->heightForWidth(kCaptionWidth));
  grid->addWidget(vertical_caption, 5, 2, Qt::AlignLeft | Qt::AlignTop);
}

// The tip helper sets the text and connects Click to Report.
void GalleryWindow::AddToolTips() {
  QGridLayout* grid = Section("OVToolTip3: tool-tip panels");
  auto tip = [this](const QString& text) {
    auto* t = new OVToolTip3(this);
    t->SetToolTip(text);
    connect(t, &OVToolTip3::Click, this, [this] { Report("OVToolTip3: Click"); });
    return t;
  };
  // Created directly rather than through tip, so it keeps its default text and reports no Click.
  Place(grid, 0, 0, new OVToolTip3(this), kTipSize, "defaults: \" QuickInfo \"");
  OVToolTip3* coloured = tip("Phone found on /dev/ttyUSB0");
  coloured->SetColorTop(0xFFFFFF);
  coloured->SetColorBottom(0xF0C890);
  coloured->SetColorBorder(0x804000);
  coloured->SetForeColor(0x602000);
  Place(grid, 0, 1, coloured, kTipSize, "ColorTop, ColorBottom, ColorBorder, ForeColor (click)");
  OVToolTip3* long_text =
      tip("The phone does not answer. Check the cable, switch the phone on and try again; "
          "this text is longer than the panel and is cut at its bottom edge.");
  long_text->SetColorTop(0xF0FFFF);
  long_text->SetColorBottom(0xC0F0F0);
  Place(grid, 0, 2, long_text, kTipSize, "a long text wraps and is cut at the bottom");
  OVToolTip3* flat = tip("Flat: ColorTop = ColorBottom");
  flat->SetColorTop(0xE1FFFF);
  flat->SetColorBottom(0xE1FFFF);
  flat->SetFontSize(10);
  Place(grid, 0, 3, flat, kTipSize, "flat, FontSize 10");
}

}  // namespace gallery
