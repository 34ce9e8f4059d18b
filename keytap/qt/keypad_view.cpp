/*
 * Builds and drives the keypad window: a scaled keypad picture with a transparent KeyButton over
 * each key element, plus a phone combo box, status bar, echo box, macro buttons and menus, all
 * sized from a twip-based layout. Clicks, menu actions and keys go to the FormRemote, Macros and
 * KeypadWindow models, and each handler then calls Sync, which copies those models' state back
 * into the widgets; a 50 ms timer also runs Sync. An application-wide event filter previews this
 * window's key presses before its controls, paints the picture panel and opens the footer link.
 * Sync compares against the last shown phone list, echo text and captions, so unchanged state does
 * not rebuild widgets. Place must run after Build, and PlaceKeys after the panel has its size,
 * because keys are mapped from picture units into panel pixels.
 */
#include "keytap/qt/keypad_view.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "common/qt/device_icons.h"
#include "common/qt/translate_form.h"
#include "controls/qt/ov_button3.h"
#include "controls/qt/ov_tool_tip3.h"
#include "keytap/echo_box.h"
#include "keytap/keypad_balloons.h"
#include "keytap/keypad_layout.h"

// The picture is built into the library; a static library needs its
// resources registered by hand.
static void InitKeytapResources() { Q_INIT_RESOURCE(keytap); }

namespace keytap {

namespace {

// Pixel layout of the window: the header band covers 0..40, the status bar starts at 44 and is 36
// px high, and the body starts at 86. Geometry handed to or taken from the layout model is
// multiplied or divided by kTwips.
constexpr int kTwips = kTwipsPerPixel;
constexpr int kHeaderHeight = 40;
constexpr int kStatusTop = 44;
constexpr int kStatusHeight = 36;  // two lines of the longest status texts
constexpr int kBodyTop = 86;
constexpr int kMargin = 8;
constexpr int kButtonHeight = 26;  // a 390-twip button
constexpr int kSmallMacroWidth = 24;
constexpr int kRefreshMs = 50;
constexpr QRgb kHeaderColour = qRgb(18, 33, 85);
constexpr QRgb kBackColour = qRgb(236, 239, 244);

// Splits a 0xRRGGBB value into a QColor; for example, 0x123456 gives red 0x12, green 0x34 and blue
// 0x56.
QColor FromRgb(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
// COLORREF (0x00BBGGRR) of a 0xRRGGBB colour, as the controls take them.
uint ColorRef(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

// The caption a glyph of a symbol font stands for.
QString GlyphCaption(const std::string& caption, const std::string& font) {
  // Only these two symbol-font glyphs are mapped. Any other caption or font returns the caption
  // text unchanged, so "r" in a non-symbol font stays "r".
  if (font == "Wingdings" && caption == "r") return QStringLiteral("\u2261");    // menu
  if (font == "Wingdings 3" && caption == "O") return QStringLiteral("\u21B6");  // back
  return QString::fromStdString(caption);
}

// One row of kKeys links a picture element id to what a click sends. Digit keys (digit >= 0,
// including 10 for * and 11 for #) go to the phone as DigitButtonKey(digit), and their button
// field is not read. Other keys go to KeypadWindow::Click with their button.
struct KeyDef {
  const char* id;  // the element of the picture and the button's name
  PadButton button;
  int digit;  // -1: not a digit key
  const char* caption;
};

// clang-format off
constexpr KeyDef kKeys[] = {
    {"ButtonUp", PadButton::kUp, -1, "\u25B2"},       {"ButtonDown", PadButton::kDown, -1, "\u25BC"},
    {"ButtonLeft", PadButton::kLeft, -1, "\u25C0"},   {"ButtonRight", PadButton::kRight, -1, "\u25B6"},
    {"ButtonEnter", PadButton::kEnter, -1, "\u25CF"}, {"ButtonL", PadButton::kL, -1, "L"},
    {"ButtonR", PadButton::kR, -1, "R"},              {"ButtonL2", PadButton::kL2, -1, "+"},
    {"ButtonR2", PadButton::kR2, -1, "-"},            {"ButtonL3", PadButton::kL3, -1, "\u2261"},
    {"ButtonR3", PadButton::kR3, -1, "C"},            {"ButtonLO", PadButton::kLO, -1, ""},
    {"ButtonRO", PadButton::kRO, -1, ""},             {"ButtonVolUp", PadButton::kVolUp, -1, "+"},
    {"ButtonVolDown", PadButton::kVolDown, -1, "\u2212"},
    {"ButtonPower", PadButton::kPower, -1, "\u233D"}, {"ButtonWalkman", PadButton::kWalkman, -1, "\u266B"},
    {"ButtonCamera", PadButton::kCamera, -1, "\u25C9"},
    {"Button0", PadButton::kUp, 0, "0"},  {"Button1", PadButton::kUp, 1, "1"},
    {"Button2", PadButton::kUp, 2, "2"},  {"Button3", PadButton::kUp, 3, "3"},
    {"Button4", PadButton::kUp, 4, "4"},  {"Button5", PadButton::kUp, 5, "5"},
    {"Button6", PadButton::kUp, 6, "6"},  {"Button7", PadButton::kUp, 7, "7"},
    {"Button8", PadButton::kUp, 8, "8"},  {"Button9", PadButton::kUp, 9, "9"},
    {"Button10", PadButton::kUp, 10, "*"}, {"Button11", PadButton::kUp, 11, "#"},
};
// clang-format on

// Qt's key to the keyboard table's key code; 0 for a key it does not know.
int32_t VirtualKeyOf(const QKeyEvent& e) {
  // Returns 0 for any key not listed, and PreviewKey then skips KeyDown and only tries the typed
  // text.
  const int k = e.key();
  // Checked before the switch because the asterisk is not among its cases. Only the keypad's
  // asterisk maps to the multiply code; a main-keyboard asterisk falls through to 0.
  if (k == Qt::Key_Asterisk && (e.modifiers() & Qt::KeypadModifier)) return kVkMultiply;
  switch (k) {
    case Qt::Key_Shift:
      return kVkShift;
    case Qt::Key_Control:
      return kVkControl;
    case Qt::Key_Alt:
      return kVkMenu;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return kVkEnter;
    case Qt::Key_Pause:
      return kVkPause;
    case Qt::Key_Escape:
      return kVkEscape;
    case Qt::Key_PageUp:
      return kVkPageUp;
    case Qt::Key_End:
      return kVkEnd;
    case Qt::Key_Home:
      return kVkHome;
    case Qt::Key_Left:
      return kVkLeft;
    case Qt::Key_Up:
      return kVkUp;
    case Qt::Key_Right:
      return kVkRight;
    case Qt::Key_Down:
      return kVkDown;
    case Qt::Key_Insert:
      return kVkInsert;
    case Qt::Key_Delete:
      return kVkDelete;
    case Qt::Key_F4:
      return kVkF4;
    case Qt::Key_F5:
      return kVkF5;
    case Qt::Key_F6:
      return kVkF6;
    case Qt::Key_F8:
      return kVkF8;
    case Qt::Key_F9:
      return kVkF9;
    case Qt::Key_F10:
      return kVkF10;
    case Qt::Key_F12:
      return kVkF12;
    default:
      break;
  }
  // Letters and digits have the same codes in both tables.
  if ((k >= Qt::Key_0 && k <= Qt::Key_9) || (k >= Qt::Key_A && k <= Qt::Key_Z)) return k;
  return 0;
}

// Only Shift, Control and Alt are carried over. Other modifiers such as Meta are dropped, so
// Meta+A reports no modifier.
int32_t ModifiersOf(const QKeyEvent& e) {
  int32_t m = 0;
  if (e.modifiers() & Qt::ShiftModifier) m |= kModShift;
  if (e.modifiers() & Qt::ControlModifier) m |= kModCtrl;
  if (e.modifiers() & Qt::AltModifier) m |= kModAlt;
  return m;
}

}  // namespace

// A key of the picture: transparent over the drawn key cap, with its
// caption, a light hover and a dark pressed look.
class KeyButton : public QAbstractButton {
 public:
  // NoFocus keeps keyboard focus on the picture panel, whose key presses the view previews.
  // WA_Hover makes the button repaint when the mouse enters or leaves, so the hover look follows
  // underMouse.
  explicit KeyButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
  }
  // Set once by BuildKeys: round draws the highlight as a circle, and light_caption switches the
  // caption to near-white.
  QString glyph_font = QStringLiteral("DejaVu Sans");
  bool round = false;
  bool light_caption = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by one pixel so the 2 px hover outline stays inside the widget. For example, a 40x30
    // button gives a 38x28 rect and, when not round, a corner radius of 28 / 3.5 = 8.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = round ? r.width() / 2 : std::min(r.height(), r.width()) / 3.5;
    // Nothing is filled when idle, so the key cap drawn in the picture shows through. Pressed
    // takes precedence over hover.
    if (isDown()) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, 70));
      p.drawRoundedRect(r, radius, radius);
    } else if (underMouse()) {
      p.setPen(QPen(QColor(254, 196, 123), 2));
      p.setBrush(QColor(255, 255, 255, 60));
      p.drawRoundedRect(r, radius, radius);
    }
    QFont f(glyph_font);
    f.setBold(true);
    // The caption is 55% of the shorter side and at least 7 px, so a 40x30 key gets a 16 px
    // caption.
    f.setPixelSize(std::max(7, static_cast<int>(std::min(height(), width()) * 0.55)));
    p.setFont(f);
    p.setPen(light_caption ? QColor(250, 250, 250) : QColor(40, 46, 56));
    p.drawText(rect(), Qt::AlignCenter, text());
  }
};

KeypadView::KeypadView(FormRemote& form, Macros& macros, KeypadWindow& keypad, QWidget* parent)
    : QWidget(parent), form_(form), macros_(macros), keypad_(keypad) {
  setObjectName(QStringLiteral("FormRemote"));
  setWindowTitle(QStringLiteral("Fernlink Keytap"));
  setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setMinimumSize(380, 420);
  // Resources are registered before Load, which reads the picture from its resource path. A failed
  // load is only logged, the window is still built, and picture_error_ keeps the reason.
  InitKeytapResources();
  if (!picture_.Load(QString::fromLatin1(kKeypadPictureResource), &picture_error_)) {
    qWarning("FLKeytap: %s", qPrintable(picture_error_));
  }
  Build();
  // Runs after Build because it finds controls by objectName. The loop below then puts the glyph
  // captions back over whatever text the translation set.
  common::TranslateForm(this);
  // The language file gives these only tool tips; their captions are glyphs.
  for (const KeyDef& def : kKeys)
    keys_[QString::fromLatin1(def.id)]->setText(QString::fromUtf8(def.caption));
  // Reset for the same reason as the key captions, since the translation may have replaced it.
  menu_button_->setText(QStringLiteral("\u25BE"));
  // Styled after translation so a style's caption prefix goes in front of the translated caption.
  // The big macro buttons and Close use mode -1; Menu and the small macro buttons use mode 0.
  for (int slot = 0; slot < kMacroSlots; ++slot) ApplyStyle(macro_[slot], -1);
  ApplyStyle(quit_, -1);
  ApplyStyle(menu_ov_, 0);
  for (int slot = 0; slot < kMacroSlots; ++slot) ApplyStyle(macro2_[slot], 0);

  // These are the hooks the models call back into: the clipboard as UTF-8 text, and focus moves
  // that land on the picture panel or open the phone list.
  keypad_.clipboard_text = [] { return QGuiApplication::clipboard()->text().toStdString(); };
  keypad_.focus_enter_button = [this] { picture_panel_->setFocus(); };
  keypad_.focus_phone_box = [this] {
    combo_->setFocus();
    combo_->showPopup();
  };
  macros_.focus_keypad = [this] { picture_panel_->setFocus(); };

  // Restore size and position (twips, as stored).
  const QRect screen = QGuiApplication::primaryScreen()
                           ? QGuiApplication::primaryScreen()->availableGeometry()
                           : QRect(0, 0, 1024, 768);
  // Placement is stored in twips, so the screen's available size goes in as twips and the restored
  // values are divided back to pixels. The size is the client size and the position is the
  // frame's, matching what closeEvent saves.
  const Placement p = RestorePlacement(screen.width() * kTwips, screen.height() * kTwips);
  resize(p.cx / kTwips, p.cy / kTwips);
  move(p.x / kTwips, p.y / kTwips);

  // The filter is application-wide, so key presses reach PreviewKey before any child control
  // handles them; the destructor removes it again.
  qApp->installEventFilter(this);
  refresh_ = new QTimer(this);
  refresh_->setInterval(kRefreshMs);
  connect(refresh_, &QTimer::timeout, this, &KeypadView::Sync);
  refresh_->start();
  // Runs once now so the widgets show the models' state before the first 50 ms tick.
  Sync();
}

KeypadView::~KeypadView() { qApp->removeEventFilter(this); }

// Creates the controls with the objectNames the language file keys on. Macro buttons, digit keys,
// hint labels and macro menu items share one name and are told apart by the index property.
void KeypadView::Build() {
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("Label3"));
  title_->setText(QStringLiteral("Keytap"));
  QFont tf(QStringLiteral("Tahoma"));
  tf.setPointSize(12);
  tf.setBold(true);
  title_->setFont(tf);
  title_->setStyleSheet(QStringLiteral("color: white;"));

  combo_ = new QComboBox(this);
  combo_->setObjectName(QStringLiteral("ComboPhone"));
  // activated fires only for a choice made by the user, so the model hears of it once; Sync then
  // shows the result.
  connect(combo_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) form_.OnListItemClick(static_cast<size_t>(index));
    Sync();
  });

  menu_button_ = new QToolButton(this);
  menu_button_->setObjectName(QStringLiteral("ButtonMenu"));
  menu_button_->setText(QStringLiteral("\u25BE"));
  menu_button_->setStyleSheet(
      QStringLiteral("QToolButton { background: rgb(18,33,85); color: white; border: 1px solid "
                     "rgb(60,80,140); border-radius: 3px; }"));
  connect(menu_button_, &QToolButton::clicked, this, [this] { ShowContextMenu(menu_button_); });

  status_ = new controls::OVToolTip3(this);
  status_->setObjectName(QStringLiteral("OVToolTip1"));
  status_->SetFontSize(10);
  // A click on the status bar goes to the keypad model, and the bar is refreshed at once rather
  // than on the next tick.
  connect(status_, &controls::OVToolTip3::Click, this, [this] {
    keypad_.StatusBarClick();
    Sync();
  });

  echo_frame_ = new QWidget(this);
  echo_frame_->setObjectName(QStringLiteral("Shape1"));
  echo_frame_->setStyleSheet(
      QStringLiteral("#Shape1 { background: white; border: 1px solid rgb(150,160,175); }"));
  // The text box sits one pixel inside its white frame so the frame's border shows; Place sizes it
  // to the frame minus 2.
  echo_ = new QTextEdit(echo_frame_);
  echo_->setObjectName(QStringLiteral("RichTextBox1"));
  echo_->setReadOnly(true);
  echo_->setFocusPolicy(Qt::NoFocus);
  echo_->setFrameStyle(0);
  echo_->move(1, 1);

  picture_panel_ = new QWidget(this);
  picture_panel_->setObjectName(QStringLiteral("Picture1"));
  // StrongFocus lets the panel hold keyboard focus, which the models' focus hooks move here. The
  // view also filters the panel's events to paint the picture.
  picture_panel_->setFocusPolicy(Qt::StrongFocus);
  picture_panel_->installEventFilter(this);
  BuildKeys();

  menu_ov_ = new controls::ovButton3(this);
  menu_ov_->setObjectName(QStringLiteral("ovButton1"));
  menu_ov_->SetCaption(QStringLiteral("Menu"));
  connect(menu_ov_, &controls::ovButton3::Click, this, [this] { ShowContextMenu(menu_ov_); });
  // Each slot has a large button that runs the macro and a small one that opens its menu, and both
  // carry the slot index.
  for (int slot = 0; slot < kMacroSlots; ++slot) {
    auto* big = new controls::ovButton3(this);
    big->setObjectName(QStringLiteral("ovButtonMacro"));
    big->setProperty(common::kControlIndexProperty, slot);
    connect(big, &controls::ovButton3::Click, this, [this, slot] {
      macros_.ButtonClick(slot);
      Sync();
    });
    auto* small = new controls::ovButton3(this);
    small->setObjectName(QStringLiteral("ovButtonMacro2"));
    small->setProperty(common::kControlIndexProperty, slot);
    small->SetCaption(QStringLiteral("\u25BE"));
    connect(small, &controls::ovButton3::Click, this, [this, slot] { OpenMacroMenu(slot); });
    macro_[slot] = big;
    macro2_[slot] = small;
  }
  quit_ = new controls::ovButton3(this);
  quit_->setObjectName(QStringLiteral("ovButtonQuit"));
  quit_->SetCaption(QStringLiteral("Close"));
  // closing_ is set before close so that closeEvent tells the form the Close button started it;
  // any other close passes false.
  connect(quit_, &controls::ovButton3::Click, this, [this] {
    closing_ = true;
    hide();
    close();
  });

  info1_ = new QLabel(QStringLiteral("by"), this);
  info1_->setObjectName(QStringLiteral("LabelInfo1"));
  info2_ = new QLabel(QStringLiteral("Orvale"), this);
  info2_->setObjectName(QStringLiteral("LabelInfo2"));
  info2_->setCursor(Qt::PointingHandCursor);
  info2_->setStyleSheet(QStringLiteral("color: rgb(18,33,85); text-decoration: underline;"));
  // A mouse release on this label opens the link held in its tool tip, through on_open_link.
  info2_->installEventFilter(this);
  about_icon_ = new QToolButton(this);
  about_icon_->setObjectName(QStringLiteral("MenuIcon"));
  about_icon_->setProperty(common::kControlIndexProperty, 10);
  about_icon_->setText(QStringLiteral("i"));
  about_icon_->setCursor(Qt::PointingHandCursor);
  about_icon_->setAutoRaise(true);
  connect(about_icon_, &QToolButton::clicked, this, [this] {
    if (on_about) on_about();
  });

  // A hidden line edit for renaming a macro. Sync places it over the slot's button when the macro
  // model opens its rename box, Enter ends the rename with the typed text, and Escape is handled
  // in PreviewKey.
  rename_ = new QLineEdit(this);
  rename_->setObjectName(QStringLiteral("TextInput"));
  rename_->hide();
  connect(rename_, &QLineEdit::returnPressed, this, [this] {
    macros_.EndRename(true, rename_->text().toStdString());
    rename_->hide();
    Sync();
  });
  BuildMenus();
}

void KeypadView::BuildKeys() {
  for (const KeyDef& def : kKeys) {
    auto* b = new KeyButton(picture_panel_);
    const QString id = QString::fromLatin1(def.id);
    // Digit keys share the objectName "Button" with the digit as index, which is the form that
    // KeyButtonNamed's "Button(5)" refers to. Other keys are named by their picture id.
    if (def.digit >= 0) {
      b->setObjectName(QStringLiteral("Button"));
      b->setProperty(common::kControlIndexProperty, def.digit);
    } else {
      b->setObjectName(id);
    }
    b->setText(QString::fromUtf8(def.caption));
    // Only the enter key gets a round highlight.
    b->round = id == QLatin1String("ButtonEnter");
    b->light_caption = id == QLatin1String("ButtonL2") || id == QLatin1String("ButtonR2") ||
                       id.startsWith(QLatin1String("ButtonVol")) ||
                       id == QLatin1String("ButtonPower") || id == QLatin1String("ButtonWalkman") ||
                       id == QLatin1String("ButtonCamera");
    const int digit = def.digit;
    const PadButton pad = def.button;
    // Digit keys go straight to the form's SendKeyToPhone and the others to KeypadWindow::Click;
    // either way Sync follows so the result shows at once.
    connect(b, &QAbstractButton::clicked, this, [this, digit, pad] {
      if (digit >= 0) {
        form_.SendKeyToPhone(DigitButtonKey(digit), true);
      } else {
        keypad_.Click(pad);
      }
      Sync();
    });
    // keys_ is keyed by picture id for every key, so Paint and PlaceKeys can look the element up
    // by the same string.
    keys_[id] = b;
  }
  // LO and RO start hidden, and only an adapted look can show them, through Sync.
  keys_[QStringLiteral("ButtonLO")]->hide();
  keys_[QStringLiteral("ButtonRO")]->hide();
  // Creates one hint label per entry of hints_ (11), which PlaceKeys matches to the picture marks
  // LabelKey0 to LabelKey10. The labels let mouse events through, so the keys under them stay
  // clickable.
  for (int i = 0; i < static_cast<int>(hints_.size()); ++i) {
    auto* label = new QLabel(picture_panel_);
    label->setObjectName(QStringLiteral("LabelKey"));
    label->setProperty(common::kControlIndexProperty, i);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral(
        "color: white; background: rgba(18,33,85,170); border-radius: 3px; padding: 0 2px;"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    hints_[static_cast<size_t>(i)] = label;
  }
}

void KeypadView::BuildMenus() {
  context_ = new QMenu(this);
  context_->setObjectName(QStringLiteral("mContext"));
  // Adds an action with its objectName for translation and makes the view its parent.
  auto add = [this](QMenu* menu, const char* name, const QString& text) {
    auto* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    a->setParent(this);
    return a;
  };
  connect(add(context_, "mShowConnections", QStringLiteral("Show &connections")),
          &QAction::triggered, this, [this] { keypad_.ShowConnections(); });
  connect(add(context_, "mCheckUpdate", QStringLiteral("Check for &update")), &QAction::triggered,
          this, [this] {
            if (on_check_update) on_check_update();
          });
  connect(add(context_, "mAbout", QStringLiteral("&About")), &QAction::triggered, this, [this] {
    if (on_about) on_about();
  });
  // Settings exists only as a hidden action.
  add(context_, "mSettings", QStringLiteral("&Settings"))->setVisible(false);

  macro_menu_ = new QMenu(this);
  macro_menu_->setObjectName(QStringLiteral("mMacroMain"));
  // The three entries share the objectName mMacro and differ by index 0 to 2, which the slot also
  // uses to pick Record, Rename or Delete. The slot acted on is the one OpenMacroMenu passed to
  // the model.
  const char* texts[] = {"&Record", "Re&name", "&Delete"};
  for (int i = 0; i < 3; ++i) {
    auto* a = macro_menu_->addAction(QString::fromLatin1(texts[i]));
    a->setObjectName(QStringLiteral("mMacro"));
    a->setProperty(common::kControlIndexProperty, i);
    a->setParent(this);
    connect(a, &QAction::triggered, this, [this, i] {
      if (i == 0) macros_.Record();
      if (i == 1) macros_.Rename();
      if (i == 2) macros_.Delete();
      Sync();
      // After Rename the model may have opened the rename box; Sync has just shown it, so focus
      // goes to the line edit.
      if (macros_.rename_box().visible) rename_->setFocus();
    });
  }
}

// StyleButton gives colours as 0xRRGGBB while the controls take COLORREF, so ColorRef swaps the
// outer bytes; for example, 0x123456 becomes 0x563412.
void KeypadView::ApplyStyle(controls::ovButton3* button, int mode) {
  const ButtonStyle s = StyleButton(mode);
  button->SetColorNoHover(ColorRef(s.color_no_hover));
  button->SetSelColors(ColorRef(s.sel_color));
  // A negative label position or an empty prefix leaves that part of the button as it is.
  if (s.label_pos >= 0) button->SetLabelPos(s.label_pos);
  if (!s.caption_prefix.empty()) {
    button->SetCaption(QString::fromStdString(s.caption_prefix) + button->Caption());
  }
  button->SetMousePointer(controls::ovButton3::kCustomPointer);
}

// The model is told the slot before the menu opens, so the menu's actions act on that slot. The
// menu appears under the slot's small button.
void KeypadView::OpenMacroMenu(int slot) {
  macros_.OpenMenu(slot);
  const QWidget* anchor = macro2_[slot];
  macro_menu_->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

void KeypadView::ShowContextMenu(QWidget* below) {
  context_->popup(below->mapToGlobal(QPoint(0, below->height())));
}

void KeypadView::AdaptToKeyList(const std::string& key_list) {
  // From now on each Sync applies look_, which is computed from the key list and the connected
  // phone.
  adapted_ = true;
  look_ = keytap::AdaptToKeyList(key_list, form_.ConnectedPhone());
  Sync();
}

void KeypadView::Sync() {
  // Phone box and its list.
  const auto& items = form_.picker().items();
  // The combo is refilled only when the text, key or picture of some item differs or the count
  // changes, so the refresh does not rebuild an unchanged list on every tick.
  bool same = items.size() == shown_items_.size();
  for (size_t i = 0; same && i < items.size(); ++i) {
    same = items[i].text == shown_items_[i].text && items[i].key == shown_items_[i].key &&
           items[i].picture == shown_items_[i].picture;
  }
  // Signals stay blocked while the list is rebuilt and reselected, so these programmatic changes
  // do not reach connected handlers.
  const QSignalBlocker block(combo_);
  if (!same) {
    combo_->clear();
    for (const PhoneItem& item : items) {
      // The item's picture is the link kind's picture number + 1.
      combo_->addItem(common_qt::PhoneIcon(static_cast<common::DeviceIcon>(item.picture - 1)),
                      QString::fromStdString(item.text));
    }
    shown_items_ = items;
  }
  const ComboBox& box = form_.picker().combo();
  const auto selected = form_.picker().selected();
  // The model's selection shows only when the box is not italic and the index is in range.
  // Otherwise nothing is selected and the box's text shows as the placeholder, in italic when the
  // model says so.
  if (!box.italic && selected && *selected < items.size()) {
    combo_->setCurrentIndex(static_cast<int>(*selected));
  } else {
    combo_->setCurrentIndex(-1);
    combo_->setPlaceholderText(QString::fromStdString(box.text));
  }
  QFont cf = combo_->font();
  cf.setItalic(box.italic);
  combo_->setFont(cf);

  // Status bar.
  const StatusBar& bar = form_.status_bar();
  status_->SetColorTop(ColorRef(bar.colours.top));
  status_->SetColorBottom(ColorRef(bar.colours.bottom));
  // The tool tip is set only when it changes, so the control is not given the same text on every
  // tick.
  if (status_->ToolTip().toStdString() != bar.text) {
    status_->SetToolTip(QString::fromStdString(bar.text));
  }
  status_->update();

  // Echo box.
  const std::string echo = form_.echo().text();
  // Rebuilt only when the echo text changes. Each rebuild writes every run again with its font and
  // scrolls to the end.
  if (echo != shown_echo_) {
    shown_echo_ = echo;
    echo_->clear();
    QTextCursor cursor(echo_->document());
    // The failure notice, when shown, is the box's start: bold and dark red.
    qsizetype notice =
        form_.echo().failure_shown() ? QString::fromUtf8(kCommServerUnreachableText).size() : 0;
    // notice counts the notice characters still to be made bold, spread over as many runs as it
    // takes. For example, with a 20-character notice and runs of 12 and 30 characters, all 12 of
    // the first run and the first 8 of the second are bold.
    for (const EchoRun& run : form_.echo().runs()) {
      QTextCharFormat fmt;
      fmt.setFontFamilies({QString::fromLatin1(run.glyph ? kEchoGlyphFont : kEchoTextFont)});
      fmt.setFontPointSize(10);
      fmt.setForeground(FromRgb(kEchoColor));
      QString text = QString::fromStdString(run.text);
      if (notice > 0) {
        QTextCharFormat bold = fmt;
        bold.setForeground(FromRgb(kEchoFailureColor));
        bold.setFontWeight(QFont::Bold);
        const qsizetype n = std::min(notice, text.size());
        cursor.insertText(text.left(n), bold);
        text = text.mid(n);
        notice -= n;
      }
      cursor.insertText(text, fmt);
    }
    echo_->moveCursor(QTextCursor::End);
    echo_->ensureCursorVisible();
  }

  // Macro buttons and the rename box.
  for (int slot = 0; slot < kMacroSlots; ++slot) {
    const keytap::MacroButton& m = macros_.buttons()[static_cast<size_t>(slot)];
    const QString caption = QString::fromStdString(m.caption);
    // Compared trimmed because the caption is stored with four leading spaces; comparing the raw
    // text would reset the caption on every tick.
    if (macro_[slot]->Caption().trimmed() != caption.trimmed()) {
      macro_[slot]->SetCaption(QStringLiteral("    ") + caption.trimmed());
    }
    macro_[slot]->SetEnabled(m.enabled);
    macro2_[slot]->SetEnabled(m.small_enabled);
    macro2_[slot]->SetToolTipText_(QString::fromStdString(m.small_tip));
    macro_[slot]->update();
    macro2_[slot]->update();
  }
  const RenameBox& rb = macros_.rename_box();
  // The line edit is placed and shown once when the model opens the box for a valid slot, and
  // hidden when the model closes it. While both agree nothing changes, so the user's typing is
  // kept.
  if (rb.visible && !rename_->isVisible() && rb.slot >= 0 && rb.slot < kMacroSlots) {
    rename_->setGeometry(macro_[rb.slot]->geometry());
    rename_->setText(QString::fromStdString(rb.text));
    rename_->show();
    rename_->raise();
    rename_->selectAll();
    rename_->setFocus();
  } else if (!rb.visible && rename_->isVisible()) {
    rename_->hide();
  }

  // The keypad adapted to the phone's key list.
  if (adapted_) {
    // A change of visibility also repaints the panel, because Paint leaves out the picture
    // elements of hidden keys.
    auto set = [this](const char* id, bool visible) {
      KeyButton* key = keys_[QString::fromLatin1(id)];
      if (key->isVisible() != visible) picture_panel_->update();
      key->setVisible(visible);
    };
    set("ButtonL2", look_.l2_visible);
    set("ButtonR2", look_.r2_visible);
    set("ButtonLO", look_.lo_ro_visible);
    set("ButtonRO", look_.lo_ro_visible);
    keys_[QStringLiteral("ButtonL2")]->setText(GlyphCaption(look_.l2_caption, look_.l2_font));
    keys_[QStringLiteral("ButtonL3")]->setText(GlyphCaption(look_.l3_caption, look_.l3_font));
    // A hint's text is replaced only when the look gives one, so an empty label keeps the previous
    // text.
    if (!look_.label_key1.empty()) hints_[1]->setText(QString::fromStdString(look_.label_key1));
    if (!look_.label_key2.empty()) hints_[2]->setText(QString::fromStdString(look_.label_key2));
    hints_[1]->setVisible(look_.label_key1_visible);
    hints_[4]->setVisible(look_.label_key4_visible);
  }
}

// Returns pixels times kTwips: the window's frame position and outer size, its client size, and
// the phone box's right edge, top and height inside the window.
KeypadGeometry KeypadView::Geometry() const {
  KeypadGeometry g;
  const QRect frame = frameGeometry();
  const QRect inner = geometry();
  g.window_left = frame.x() * kTwips;
  g.window_top = frame.y() * kTwips;
  g.window_width = frame.width() * kTwips;
  g.window_height = frame.height() * kTwips;
  g.inner_width = inner.width() * kTwips;
  g.inner_height = inner.height() * kTwips;
  g.phone_box_right = (combo_->x() + combo_->width()) * kTwips;
  g.phone_box_top = combo_->y() * kTwips;
  g.phone_box_height = combo_->height() * kTwips;
  return g;
}

QAbstractButton* KeypadView::KeyButtonNamed(const QString& name) const {
  QString id = name;
  // Turns the indexed form into the picture id: "Button(5)" has size 9, so mid(7, 1) is "5",
  // giving "Button5". Any other name is looked up as it is, and an unknown one gives null.
  if (name.startsWith(QLatin1String("Button(")) && name.endsWith(QLatin1Char(')'))) {
    id = QStringLiteral("Button") + name.mid(7, name.size() - 8);
  }
  const auto it = keys_.find(id);
  return it == keys_.end() ? nullptr : it->second;
}

bool KeypadView::PreviewKey(QKeyEvent* key) {
  // While renaming, only Escape is taken: it cancels the rename and gives focus back to the panel.
  // Other keys return false and reach the line edit.
  if (macros_.rename_box().visible) {
    if (key->key() == Qt::Key_Escape) {
      macros_.EndRename(false, std::string());
      rename_->hide();
      picture_panel_->setFocus();
      return true;
    }
    return false;
  }
  const int32_t vk = VirtualKeyOf(*key);
  const int32_t mods = ModifiersOf(*key);
  // Ctrl+1..7 opens the slot's menu at its button.
  if (mods == kModCtrl && vk >= '1' && vk < '1' + kMacroSlots) {
    // vk is the character code, so Ctrl+3 gives slot 2. mods must be exactly Ctrl, so Ctrl+Shift+3
    // does not match.
    OpenMacroMenu(vk - '1');
    return true;
  }
  // The model is told whether the phone box has focus before it sees the key.
  keypad_.phone_box_focused = combo_->hasFocus();
  // A key the model takes is consumed and shown at once; otherwise the typed text is tried.
  if (vk != 0 && keypad_.KeyDown(vk, mods)) {
    Sync();
    return true;
  }
  // Ctrl and Alt chords are not turned into typed characters and pass on to the control.
  if (mods & (kModCtrl | kModAlt)) return false;
  const QString text = key->text();
  bool used = false;
  // A key event can carry several code points. Control characters below 32 are skipped, each other
  // one goes to KeyPress, and the event is consumed if any was taken.
  for (const uint code : text.toUcs4()) {
    if (code < 32) continue;
    used = keypad_.KeyPress(static_cast<int32_t>(code)) || used;
  }
  if (used) Sync();
  return used;
}

bool KeypadView::eventFilter(QObject* watched, QEvent* event) {
  // Key presses are previewed only for this window and only at the focused widget, or at the
  // window itself when nothing in it has focus. Deliveries to other widgets pass through
  // untouched.
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    if (w->window() != this) return false;
    QWidget* first = QApplication::focusWidget();
    if (!first || first->window() != this) first = this;
    if (w != first && w != this) return false;
    // In the rename line edit, every key but Escape goes straight to the edit.
    if (w == rename_ && macros_.rename_box().visible &&
        static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) {
      return false;
    }
    return PreviewKey(static_cast<QKeyEvent*>(event));
  }
  // The panel has no paint code of its own. The picture is drawn here, scaled to the panel's whole
  // rect and leaving out the elements of hidden keys, and returning true stops the panel's own
  // paint.
  if (watched == picture_panel_ && event->type() == QEvent::Paint) {
    QPainter p(picture_panel_);
    QSet<QString> hidden;
    for (const auto& [id, button] : keys_) {
      if (button->isHidden()) hidden.insert(id);
    }
    picture_.Paint(p, QRectF(picture_panel_->rect()), hidden);
    return true;
  }
  if (watched == info2_ && event->type() == QEvent::MouseButtonRelease) {
    if (on_open_link) on_open_link(info2_->toolTip());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void KeypadView::Place() {
  const int w = width();
  const int h = height();
  // The layout model works in twips, so widths and offsets go in times kTwips and its results come
  // back divided by kTwips.
  ResizeInput in;
  in.window_width = w * kTwips;
  in.inner_width = w * kTwips;
  in.inner_height = h * kTwips;
  in.status_left = kMargin * kTwips;
  in.menu_button_width = 24 * kTwips;
  title_->adjustSize();
  title_->move(10, (kHeaderHeight - title_->height()) / 2);
  in.title_right = (title_->x() + title_->width()) * kTwips;
  in.lamp_width = 0;
  in.small_macro_width = kSmallMacroWidth * kTwips;
  in.footer_label_height = info1_->sizeHint().height() * kTwips;

  // The picture keeps its aspect in the left column.
  const QSizeF pic = picture_.size().isEmpty() ? QSizeF(260, 430) : picture_.size();
  const int avail_h = h - kBodyTop - kMargin - kButtonHeight - 6;
  const int avail_w = std::max(120, w - 2 * kMargin - 190);
  // One scale for both axes keeps the aspect. For example, a 600x700 window with a 260x430 picture
  // has avail_w 394 and avail_h 574, giving scale min(1.515, 1.335) = 1.335; the panel is then
  // 347x574 and the right column starts at x = 8 + 347 + 8 = 363.
  const double scale = std::min(avail_w / pic.width(), avail_h / pic.height());
  picture_panel_->setGeometry(kMargin, kBodyTop, qRound(pic.width() * scale),
                              qRound(pic.height() * scale));
  in.picture1_left = kMargin * kTwips;
  const int col_x = picture_panel_->geometry().right() + 1 + kMargin;
  in.button1_left = col_x * kTwips;
  const ResizeLayout l = LayOutKeypad(in);

  status_->setGeometry(kMargin, kStatusTop, l.status_width / kTwips, kStatusHeight);
  menu_button_->setGeometry(l.menu_button_left / kTwips, 8, 24, 24);
  // The phone box starts 15 px right of the title and is at least 80 px wide. It is capped by both
  // the layout's width and the room before the menu button.
  combo_->setGeometry(
      title_->x() + title_->width() + 15, 8,
      std::max(80, std::min(l.phone_box_width / kTwips, menu_button_->x() - title_->width() - 35)),
      24);
  const int col_w = l.button_width / kTwips;
  echo_frame_->setGeometry(col_x, kBodyTop, col_w, 130);
  echo_->resize(echo_frame_->width() - 2, echo_frame_->height() - 2);
  menu_ov_->setGeometry(col_x, kBodyTop + 138, col_w, kButtonHeight);
  for (int slot = 0; slot < kMacroSlots; ++slot) {
    // Macro rows start 172 px into the body and are 30 px apart (button height plus 4).
    const int y = kBodyTop + 172 + slot * (kButtonHeight + 4);
    macro_[slot]->setGeometry(col_x, y, l.macro_width / kTwips, kButtonHeight);
    macro2_[slot]->setGeometry(col_x + l.small_macro_left_offset / kTwips, y, kSmallMacroWidth,
                               kButtonHeight);
  }
  quit_->setGeometry(col_x, l.quit_top / kTwips, col_w, kButtonHeight);
  const int footer_y = l.footer_top / kTwips;
  info1_->adjustSize();
  info2_->adjustSize();
  about_icon_->setGeometry(kMargin, footer_y - 3, 20, 20);
  info1_->move(kMargin + 24, footer_y);
  info2_->move(info1_->x() + info1_->width() + 4, footer_y);
  // Keeps an open rename box over its macro button after a resize.
  if (rename_->isVisible() && macros_.rename_box().slot >= 0) {
    rename_->setGeometry(macro_[macros_.rename_box().slot]->geometry());
  }
  // Runs last, after the panel has its final size.
  PlaceKeys();
}

void KeypadView::PlaceKeys() {
  const QSizeF pic = picture_.size();
  // Without a loaded picture there are no bounds, so the keys keep their current geometry.
  if (pic.isEmpty()) return;
  // Separate x and y scales map picture units to panel pixels; Place keeps the two about equal.
  const double sx = picture_panel_->width() / pic.width();
  const double sy = picture_panel_->height() / pic.height();
  auto map = [&](const QRectF& r) {
    return QRect(qRound(r.x() * sx), qRound(r.y() * sy), qRound(r.width() * sx),
                 qRound(r.height() * sy));
  };
  // An id with no element in the picture gets an empty rect and so a zero-sized button.
  for (auto& [id, button] : keys_) button->setGeometry(map(picture_.Bounds(id)));
  for (size_t i = 0; i < hints_.size(); ++i) {
    const QRect r = map(picture_.Bounds(QStringLiteral("LabelKey%1").arg(i)));
    QFont f(QStringLiteral("Tahoma"));
    // The hint's font is one pixel less than its mark's height, and at least 7. The label is
    // centred on the mark horizontally and placed at the mark's top.
    f.setPixelSize(std::max(7, r.height() - 1));
    hints_[i]->setFont(f);
    hints_[i]->adjustSize();
    hints_[i]->move(r.center().x() - hints_[i]->width() / 2, r.y());
  }
}

// Every resize lays the whole window out again.
void KeypadView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Place();
}

void KeypadView::moveEvent(QMoveEvent* event) { QWidget::moveEvent(event); }

// Fills the background, then the 40 px header band with a gradient from a lighter shade of the
// header colour at the top to the header colour at its bottom.
void KeypadView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(kBackColour));
  QLinearGradient band(0, 0, 0, kHeaderHeight);
  band.setColorAt(0, QColor(kHeaderColour).lighter(130));
  band.setColorAt(1, QColor(kHeaderColour));
  p.fillRect(QRect(0, 0, width(), kHeaderHeight), band);
}

void KeypadView::closeEvent(QCloseEvent* event) {
  // The timer stops first so that no Sync runs while the form closes.
  refresh_->stop();
  // The frame is read before the form is told. The stored position is the frame's and the size is
  // the client's, both in twips, matching what the constructor restores.
  const QRect frame = frameGeometry();
  form_.Close(closing_);
  SavePlacement({frame.x() * kTwips, frame.y() * kTwips, width() * kTwips, height() * kTwips});
  // The close is always accepted.
  event->accept();
}

}  // namespace keytap
