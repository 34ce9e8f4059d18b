/*
 * Draws a FormPhonesSettings as a Qt window and keeps the two in step. The constructor runs Build
 * once to create every widget, menu, the legend and the info box. Sync then copies the form's
 * whole state into them, and it can run any number of times. Each user action (tab, button,
 * header, tip, check box, menu, key, mouse press, dropped file) calls one form_ method and then
 * Sync. The form therefore stays the only owner of state, including which list rows are selected.
 * The window's position and size are written back to the form in twips, and closing the window
 * only calls closed_.
 */
#include "conman/qt/phones_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

#include "common/qt/device_icons.h"
#include "common/qt/translate_form.h"
#include "controls/qt/ov_button_bar3.h"

namespace conman_qt {
namespace {

using conman::PhonesKey;
using conman::PhonesMenu;

// The search kinds in the order of their boxes.
constexpr std::array<int, 4> kSearchKinds = {1, 2, 4, 8};
// Object names for the check boxes, in the same order as kSearchKinds, so index i of each array
// describes the same kind.
constexpr std::array<const char*, 4> kSearchBoxes = {"CheckSer", "CheckIR", "CheckUSB", "CheckBT"};
constexpr std::array<const char*, 4> kNokiaBoxes = {"CheckSerNok", "CheckIRNok", "CheckUSBNok",
                                                    "CheckBTNok"};
// The legend's rows: icon and its label (Label11 index). The older infrared
// icon shares the infrared label.
constexpr std::array<std::pair<conman::DeviceIcon, int>, 8> kLegend = {{
    {conman::DeviceIcon::kInfrared, 0},
    {conman::DeviceIcon::kUsb, 1},
    {conman::DeviceIcon::kBluetoothPort, 2},
    {conman::DeviceIcon::kDrive, 3},
    {conman::DeviceIcon::kUsbNoDriver, 4},
    {conman::DeviceIcon::kSerial, 5},
    {conman::DeviceIcon::kBluetoothInRange, 6},
    {conman::DeviceIcon::kBluetoothNotPaired, 7},
}};
// The icon column shows a 16-pixel icon whatever its stored width.
constexpr int kIconColumnPixels = 26;
// The stored column widths are scaled by the list font's average character width divided by this
// value.
constexpr int kClassicCharWidth = 5;     // average pixels of the font the widths assume
constexpr int kInfoBoxWidth = 240;       // pixels
// Interval of info_follow_, which re-runs SyncInfo while the box is visible so the box follows
// box.left() as it changes.
constexpr int kInfoFollowMs = 10;        // the view follows the sliding box
constexpr QRgb kTitleColour = 0x1E395B;  // RGB(30, 57, 91)

// Reads the value as 0x00BBGGRR, with red in the lowest byte. For example, 0x00C08040 gives red
// 0x40, green 0x80, blue 0xC0.
QColor FromColorref(uint32_t colour) {
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Menu captions carry their key after a tab ("Details\tF8"); Qt shows it
// as the shortcut text.
QString MenuText(const std::string& caption) { return Q(caption); }

// Tab and Backtab both map to kTab. Any key not listed gives nullopt, so HandleKey returns false
// and the key goes on to Qt.
std::optional<PhonesKey> KeyOf(int key) {
  switch (key) {
    case Qt::Key_Escape:
      return PhonesKey::kEscape;
    case Qt::Key_Plus:
      return PhonesKey::kPlus;
    case Qt::Key_Minus:
      return PhonesKey::kMinus;
    case Qt::Key_Up:
      return PhonesKey::kUp;
    case Qt::Key_Down:
      return PhonesKey::kDown;
    case Qt::Key_Home:
      return PhonesKey::kHome;
    case Qt::Key_End:
      return PhonesKey::kEnd;
    case Qt::Key_PageUp:
      return PhonesKey::kPageUp;
    case Qt::Key_PageDown:
      return PhonesKey::kPageDown;
    case Qt::Key_F8:
      return PhonesKey::kF8;
    case Qt::Key_F9:
      return PhonesKey::kF9;
    case Qt::Key_F10:
      return PhonesKey::kF10;
    case Qt::Key_F11:
      return PhonesKey::kF11;
    case Qt::Key_F12:
      return PhonesKey::kF12;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      // Whether Shift was held is passed separately to form_.KeyDown, so Shift+Tab and Backtab
      // reach the form the same way.
      return PhonesKey::kTab;
    case Qt::Key_Alt:
      return PhonesKey::kAlt;
    default:
      return std::nullopt;
  }
}

// A label that reports clicks (tabs, tip, links, legend's close box).
class ClickLabel : public QLabel {
 public:
  // The callback runs on a left-button press, not on release. Other buttons, or an empty callback,
  // do nothing.
  ClickLabel(const QString& name, std::function<void()> clicked, QWidget* parent)
      : QLabel(parent), clicked_(std::move(clicked)) {
    setObjectName(name);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && clicked_) clicked_();
  }

 private:
  std::function<void()> clicked_;
};

// A text item's tag: "-" and as many characters as its caption needs
// (the bar gives a text item a fixed width per tag character). A drop-down
// item ends just past its caption, since its marker stands 4 pixels inside
// the item's right end and reaches 3 pixels beyond it.
QString TextItemTag(const QWidget* bar, const QString& caption, bool drop_down) {
  constexpr int kPixelsPerTagCharacter = 10;
  constexpr int kPadding = 18;
  constexpr int kMarkerRoom = 8;
  // The width of the caption as drawn, with & mnemonics applied, plus room either for the
  // drop-down marker or for plain padding.
  const int pixels = bar->fontMetrics().size(Qt::TextShowMnemonic, caption).width() +
                     (drop_down ? kMarkerRoom : kPadding);
  // Rounds up to whole tag characters. For example, a 40-pixel caption with no drop-down gives 58
  // pixels and 6 dashes; as a drop-down it gives 48 pixels and 5 dashes.
  return QString((pixels + kPixelsPerTagCharacter - 1) / kPixelsPerTagCharacter, QChar('-'));
}

bool HasDropDown(const conman::PhonesButtonBar& spec, int button) {
  // flags is indexed by button number, so button must lie in 0 to kPhonesButtonCount - 1.
  return (spec.flags[static_cast<size_t>(button)] & controls::kAddFlagDropDown) != 0;
}

void SetIndex(QObject* control, int index) {
  // Index stored as a property, read back by ApplyLanguage to look up legend labels by their
  // Label11 index.
  control->setProperty(common::kControlIndexProperty, index);
}

}  // namespace

PhonesWindow::PhonesWindow(conman::FormPhonesSettings& form, std::function<void()> closed,
                           QWidget* parent)
    : QWidget(parent), form_(form), closed_(std::move(closed)) {
  setObjectName(conman::kPhonesFormName);
  setWindowIcon(common_qt::PhoneIcon(conman::DeviceIcon::kBluetoothPort));
  Build();
  ApplyLanguage();
  const conman::FormPhonesSettings::Place& place = form_.place();
  // The stored place is in twips and is turned into pixels here; ReportPlace does the reverse.
  resize(place.cx / kTwipsPerPixel, place.cy / kTwipsPerPixel);
  // The window is moved only when both stored coordinates are positive; otherwise the window
  // system places it.
  if (place.x > 0 && place.y > 0) move(place.x / kTwipsPerPixel, place.y / kTwipsPerPixel);
  // Set only after the stored place is applied, so ReportPlace cannot overwrite the stored place
  // while the constructor resizes and moves the window.
  placed_ = true;
  // The first Sync fills every widget from the form before the view shows the window.
  Sync();
}

PhonesWindow::~PhonesWindow() = default;

void PhonesWindow::Build() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(6, 6, 6, 6);
  outer->setSpacing(0);

  auto* strip = new QHBoxLayout;
  strip->setSpacing(2);
  for (int t = 0; t < 2; ++t) {
    auto* tab = new ClickLabel(
        "LabelTab",
        [this, t] {
          form_.SelectTab(t);
          Sync();
        },
        this);
    SetIndex(tab, t);
    tab->setAlignment(Qt::AlignCenter);
    tab->setMinimumHeight(22);
    // tabs_ is indexed by page number, and Sync relies on that to style tab t after form_.tab().
    tabs_[static_cast<size_t>(t)] = tab;
    strip->addWidget(tab);
  }
  strip->addStretch(1);
  outer->addLayout(strip);

  pages_ = new QStackedWidget(this);
  pages_->setObjectName("Frame1Pages");
  pages_->setFrameShape(QFrame::StyledPanel);
  // Stack index 0 is the phones page and index 1 is the settings page, matching form_.tab() in
  // Sync.
  pages_->addWidget(BuildPhonesPage());
  pages_->addWidget(BuildSettingsPage());
  outer->addWidget(pages_, 1);

  BuildMenus();
  BuildLegend();

  info_ = new QFrame(this);
  info_->setObjectName("FrameInfo");
  info_->setStyleSheet(
      "#FrameInfo { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fffbe8, "
      "stop:1 #ffe9b0); border: 1px solid #c89a3c; border-radius: 4px; }");
  auto* info_layout = new QVBoxLayout(info_);
  info_layout->setContentsMargins(8, 6, 8, 6);
  info_text_ = new QLabel(info_);
  info_text_->setObjectName("LabelInfo");
  info_text_->setWordWrap(true);
  info_text_->setStyleSheet("color: #1e395b;");
  info_layout->addWidget(info_text_);
  info_->hide();
  // The timer is started and stopped only by SyncInfo, which keeps it running just while the info
  // box is visible.
  info_follow_ = new QTimer(this);
  info_follow_->setInterval(kInfoFollowMs);
  connect(info_follow_, &QTimer::timeout, this, [this] { SyncInfo(); });
}

QWidget* PhonesWindow::BuildPhonesPage() {
  auto* page = new QFrame;
  page->setObjectName("Frame1");
  SetIndex(page, 0);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(4);

  bar_ = new controls::ovButtonBar3(page);
  bar_->setObjectName("ovButtonBar1");
  const conman::PhonesButtonBar& spec = form_.button_bar();
  // Caption-only buttons: text items (tag "-..."), whose picture only
  // keeps them from being separators.
  QPixmap blank(16, 16);
  blank.fill(Qt::transparent);
  for (int b = 0; b < conman::kPhonesButtonCount; ++b) {
    // Buttons start with empty captions and matching tags; Sync fills in the real captions and
    // widens the tags to fit them.
    bar_->Add(QIcon(blank), QIcon(), -1, TextItemTag(bar_, QString(), HasDropDown(spec, b)),
              QString(), spec.flags[static_cast<size_t>(b)]);
  }
  bar_->SetShowLabel(true);
  bar_->SetHoverColor(spec.hover_colour);
  bar_->SetForeColorCaption(spec.caption_colour);
  bar_->SetButtonHight(spec.button_height);
  // The bar's height is the button height plus 12 pixels.
  bar_->setFixedHeight(spec.button_height + 12);
  connect(bar_, &controls::ovButtonBar3::Click, this, [this](int index) {
    form_.ButtonClick(static_cast<conman::PhonesButton>(index));
    // The button's rectangle is read before Sync, so the popup opens under the button where it was
    // clicked even if Sync then changes the button widths.
    const QRect r = bar_->ButtonRect(index);
    Sync();
    ShowPopup(bar_->mapToGlobal(r.bottomLeft()));
  });
  layout->addWidget(bar_);

  list_ = new QTreeWidget(page);
  list_->setObjectName("ListPhones");
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setIconSize(QSize(16, 16));
  list_->setAllColumnsShowFocus(true);
  list_->header()->setSectionsClickable(true);
  list_->header()->setSortIndicatorShown(true);
  list_->header()->setStretchLastSection(false);
  list_->setColumnCount(conman::kPhonesColumnCount);
  // Both filters are needed: mouse and drop events arrive on the viewport, key events on the list
  // itself.
  list_->viewport()->installEventFilter(this);
  list_->installEventFilter(this);
  list_->setAcceptDrops(true);
  list_->viewport()->setAcceptDrops(true);
  // A header click only tells the form the column; the form does the sorting, and Sync redraws the
  // rows and the sort indicator.
  connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    form_.ColumnClick(static_cast<conman::PhonesColumn>(column));
    Sync();
  });
  layout->addWidget(list_, 1);

  tip_box_ = new QFrame(page);
  tip_box_->setObjectName("FrameQuickInfo");
  tip_box_->setStyleSheet(
      "#FrameQuickInfo { background: #f4f7fc; border: 1px solid #b8c6dc; border-radius: 3px; }");
  auto* tip_layout = new QHBoxLayout(tip_box_);
  tip_layout->setContentsMargins(6, 3, 6, 3);
  tip_ = new ClickLabel(
      "LabelTip",
      [this] {
        form_.TipClick();
        Sync();
      },
      tip_box_);
  tip_->setWordWrap(true);
  QFont tip_font = tip_->font();
  tip_font.setPointSize(conman::kTipFontSize);
  tip_->setFont(tip_font);
  // kTipColour is in the 0x00BBGGRR layout, so it goes through FromColorref before becoming a
  // style sheet colour.
  tip_->setStyleSheet(QString("color: %1;").arg(FromColorref(conman::kTipColour).name()));
  tip_layout->addWidget(tip_);
  layout->addWidget(tip_box_);

  auto* bottom = new QHBoxLayout;
  help_ = new ClickLabel(
      "ImageHelp",
      [this] {
        // The icon and the link both toggle the same legend_visible flag.
        form_.ShowLegend(!form_.legend_visible());
        Sync();
      },
      page);
  help_->setPixmap(QPixmap::fromImage(common_qt::RenderPhoneIcon(conman::DeviceIcon::kUsb, 12)));
  legend_link_ = new ClickLabel(
      "LabelHelp",
      [this] {
        form_.ShowLegend(!form_.legend_visible());
        Sync();
      },
      page);
  legend_link_->setText("Legend:");
  bottom->addWidget(help_);
  bottom->addWidget(legend_link_);
  bottom->addStretch(1);
  layout->addLayout(bottom);
  return page;
}

QWidget* PhonesWindow::BuildSettingsPage() {
  auto* page = new QFrame;
  page->setObjectName("Frame1");
  SetIndex(page, 1);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(10, 10, 10, 10);

  auto* search = new QGroupBox(page);
  search->setObjectName("FrameSearch");
  auto* search_layout = new QVBoxLayout;
  search->setLayout(search_layout);
  for (size_t i = 0; i < kSearchKinds.size(); ++i) {
    auto* box = new QCheckBox(search);
    box->setObjectName(kSearchBoxes[i]);
    const int kind = kSearchKinds[i];
    // clicked fires only for user clicks, so the setChecked calls in Sync do not call back into
    // the form.
    connect(box, &QCheckBox::clicked, this, [this, kind](bool on) {
      form_.SearchBoxChanged(kind, on);
      Sync();
    });
    search_[i] = box;
    search_layout->addWidget(box);
  }
  layout->addWidget(search);

  auto* nokia = new QGroupBox(page);
  nokia->setObjectName("FrameNokia");
  nokia_frame_ = nokia;
  auto* nokia_layout = new QHBoxLayout;
  nokia->setLayout(nokia_layout);
  for (size_t i = 0; i < kSearchKinds.size(); ++i) {
    auto* box = new QCheckBox(nokia);
    box->setObjectName(kNokiaBoxes[i]);
    const int kind = kSearchKinds[i];
    connect(box, &QCheckBox::clicked, this, [this, kind](bool on) {
      // The wait cursor shows for as long as NokiaBoxChanged runs and is restored before Sync.
      QApplication::setOverrideCursor(Qt::WaitCursor);
      form_.NokiaBoxChanged(kind, on);
      QApplication::restoreOverrideCursor();
      Sync();
    });
    nokia_[i] = box;
    nokia_layout->addWidget(box);
  }
  layout->addWidget(nokia);

  auto* ignore_label = new QLabel(page);
  ignore_label->setObjectName("LabelIgnore");
  layout->addWidget(ignore_label);
  ignores_ = new QPlainTextEdit(page);
  ignores_->setObjectName("TextIgnores");
  ignores_->setMaximumHeight(70);
  connect(ignores_, &QPlainTextEdit::textChanged, this, [this] {
    // Sync sets syncing_ around its own setPlainText, so only the user's typing reaches the form.
    if (!syncing_) form_.IgnoreTextChanged(ignores_->toPlainText().toStdString());
  });
  layout->addWidget(ignores_);
  layout->addStretch(1);

  close_ = new ClickLabel(
      "LabelClose",
      [this] {
        // Same path as closing the window: the callback is the only effect.
        if (closed_) closed_();
      },
      page);
  layout->addWidget(close_, 0, Qt::AlignRight);
  return page;
}

void PhonesWindow::BuildMenus() {
  context_menu_ = new QMenu(this);
  context_menu_->setObjectName("mContext");
  more_menu_ = new QMenu(this);
  more_menu_->setObjectName("mMore");
  for (const PhonesMenu which : {PhonesMenu::kContext, PhonesMenu::kMore}) {
    QMenu* menu = which == PhonesMenu::kContext ? context_menu_ : more_menu_;
    // One action per entry, in entry order; SyncMenus depends on this order to pair actions with
    // entries.
    for (const conman::PhonesMenuEntry& entry : form_.menu(which)) {
      QAction* action = menu->addAction(MenuText(entry.caption));
      action->setObjectName(Q(entry.name));
      // Only context-menu actions are checkable; the checked state comes from each entry in
      // SyncMenus.
      action->setCheckable(which == PhonesMenu::kContext);
      const conman::PhonesMenuItem item = entry.item;
      connect(action, &QAction::triggered, this, [this, item] {
        form_.MenuCommand(item);
        Sync();
      });
    }
  }
}

void PhonesWindow::BuildLegend() {
  legend_ = new QFrame(this);
  legend_->setObjectName("FrameHelp");
  legend_->setStyleSheet(
      "#FrameHelp { background: #ffffff; border: 1px solid #8aa0c0; border-radius: 4px; }");
  auto* layout = new QVBoxLayout(legend_);
  layout->setContentsMargins(8, 4, 4, 8);
  auto* head = new QHBoxLayout;
  auto* title = new QLabel(legend_);
  title->setObjectName("LabelHelpTitle");
  title->setText("<b>Legend:</b>");
  head->addWidget(title);
  head->addStretch(1);
  auto* close = new ClickLabel(
      "LabelHelpClose",
      [this] {
        form_.ShowLegend(false);
        Sync();
      },
      legend_);
  close->setText("<b>X</b>");
  head->addWidget(close);
  layout->addLayout(head);
  for (const auto& [icon, label_index] : kLegend) {
    auto* line = new QHBoxLayout;
    auto* image = new QLabel(legend_);
    image->setObjectName("ImgConType");
    // The image's index is the numeric value of its DeviceIcon.
    SetIndex(image, static_cast<int>(icon));
    image->setPixmap(QPixmap::fromImage(common_qt::RenderPhoneIcon(icon, 16, devicePixelRatioF())));
    auto* label = new QLabel(legend_);
    label->setObjectName("Label11");
    SetIndex(label, label_index);
    line->addWidget(image);
    line->addWidget(label, 1);
    layout->addLayout(line);
  }
  legend_->hide();
}

void PhonesWindow::ApplyLanguage() {
  // Translated texts go in first; every fallback below only fills a text the translation left
  // empty.
  common::TranslateForm(this);
  // The form's own caption when the file has none.
  if (windowTitle().isEmpty() || windowTitle() == conman::kPhonesFormName) {
    setWindowTitle(Q(
        conman::FormPhonesSettings::Text(conman::kPhonesFormName, "Fernlink Connection Manager")));
  }
  auto fallback = [](QWidget* w, const char* english) {
    if (auto* box = qobject_cast<QCheckBox*>(w); box != nullptr && box->text().isEmpty())
      box->setText(english);
    if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && label->text().isEmpty())
      label->setText(english);
    if (auto* group = qobject_cast<QGroupBox*>(w); group != nullptr && group->title().isEmpty())
      group->setTitle(english);
  };
  constexpr std::array<const char*, 4> kEnglish = {"Serial ports", "Infrared", "USB", "Bluetooth"};
  for (size_t i = 0; i < search_.size(); ++i) {
    fallback(search_[i], kEnglish[i]);
    // The Nokia boxes read as the search boxes.
    nokia_[i]->setText(search_[i]->text());
    nokia_[i]->setToolTip(search_[i]->toolTip());
  }
  fallback(findChild<QGroupBox*>("FrameSearch"), "Search for phones on");
  fallback(nokia_frame_, "Search for Nokia phones on");
  fallback(findChild<QLabel*>("LabelIgnore"), "Do not search on these ports:");
  fallback(close_, "Close");
  fallback(findChild<QLabel*>("LabelHelp"), "Legend:");
  const QString legend_title = findChild<QLabel*>("LabelHelp")->text();
  // The legend's title repeats the link's final text, HTML-escaped because it is shown inside bold
  // markup.
  findChild<QLabel*>("LabelHelpTitle")->setText("<b>" + legend_title.toHtmlEscaped() + "</b>");
  constexpr std::array<const char*, 8> kLegendEnglish = {
      "Infrared port",      "USB port",    "Bluetooth device with port", "Drive",
      "USB without driver", "Serial port", "Bluetooth, in range only",   "Bluetooth, not paired"};
  for (QLabel* label : legend_->findChildren<QLabel*>("Label11")) {
    // Each label's stored index, 0 to 7 from kLegend, chooses its English text.
    fallback(label, kLegendEnglish[static_cast<size_t>(
                        label->property(common::kControlIndexProperty).toInt())]);
  }
}

QMenu* PhonesWindow::menu(PhonesMenu which) const {
  // Any value other than kContext or kMore gives null; ShowPopup treats that as no popup.
  return which == PhonesMenu::kContext ? context_menu_
         : which == PhonesMenu::kMore  ? more_menu_
                                       : nullptr;
}

QCheckBox* PhonesWindow::search_box(int kind) const {
  for (size_t i = 0; i < kSearchKinds.size(); ++i) {
    // For example, kind 4 is at index 2 and returns the CheckUSB box; a kind that is not 1, 2, 4
    // or 8 returns null.
    if (kSearchKinds[i] == kind) return search_[i];
  }
  return nullptr;
}

QCheckBox* PhonesWindow::nokia_box(int kind) const {
  for (size_t i = 0; i < kSearchKinds.size(); ++i) {
    if (kSearchKinds[i] == kind) return nokia_[i];
  }
  return nullptr;
}

void PhonesWindow::Sync() {
  // Stays true through every widget update below, so the ignore box's textChanged handler does not
  // echo Sync's own changes back into the form.
  syncing_ = true;
  const std::array<std::string, 2> captions = form_.tab_captions();
  for (int t = 0; t < 2; ++t) {
    QLabel* tab = tabs_[static_cast<size_t>(t)];
    tab->setText(Q(captions[static_cast<size_t>(t)]));
    const bool current = form_.tab() == t;
    tab->setStyleSheet(current ? "QLabel { background: #ffffff; color: #1e395b; font-weight: bold;"
                                 " border: 1px solid #9aaac4; border-bottom: none;"
                                 " border-top-left-radius: 4px; border-top-right-radius: 4px; }"
                               : "QLabel { background: #e4e9f2; color: #4a5a70;"
                                 " border: 1px solid #c0cad8; border-bottom: none;"
                                 " border-top-left-radius: 4px; border-top-right-radius: 4px; }");
  }
  pages_->setCurrentIndex(form_.tab());
  for (QLabel* link : {legend_link_, close_}) {
    link->setStyleSheet(form_.links_underlined() ? "color: #1e395b; text-decoration: underline;"
                                                 : "color: #1e395b;");
  }

  const conman::PhonesButtonBar& spec = form_.button_bar();
  for (int b = 0; b < conman::kPhonesButtonCount; ++b) {
    const auto i = static_cast<size_t>(b);
    // Only a caption that changed gets a new tag, which is set before the caption so the item is
    // wide enough for the new text.
    if (bar_->Caption(b) != Q(spec.captions[i])) {
      bar_->SetTag_(b, TextItemTag(bar_, Q(spec.captions[i]), HasDropDown(spec, b)));
      bar_->SetCaption(b, Q(spec.captions[i]));
    }
    bar_->SetVisible_(b, spec.visible[i]);
  }
  // A button shown after a drop-down one keeps clear of the marker that
  // reaches over from it.
  constexpr int kAlignShiftedByExtraWidth = 4;
  constexpr int kClearOfMarker = 8;
  bool after_drop_down = false;
  for (int b = 0; b < conman::kPhonesButtonCount; ++b) {
    // A hidden button is skipped and does not reset after_drop_down, so the shift goes to the next
    // visible button after a drop-down. For example, if buttons 0 (drop-down) and 2 are visible
    // and button 1 is hidden, button 2 gets alignment 4 and 8 extra pixels.
    if (!spec.visible[static_cast<size_t>(b)]) continue;
    const int alignment = after_drop_down ? kAlignShiftedByExtraWidth : 0;
    const int shift = after_drop_down ? kClearOfMarker : 0;
    // Written only when the value differs, so repeated Syncs leave the bar's layout alone.
    if (bar_->Buttonalignment(b) != alignment) bar_->SetButtonalignment(b, alignment);
    if (bar_->AdditionalButtonWidth(b) != shift) bar_->SetAdditionalButtonWidth(b, shift);
    after_drop_down = HasDropDown(spec, b);
  }
  bar_->update();

  SyncList();

  tip_->setText(Q(form_.tip_text()));
  tip_box_->setVisible(form_.tip_lines() > 0);

  for (size_t i = 0; i < kSearchKinds.size(); ++i) {
    search_[i]->setChecked(form_.search_box(kSearchKinds[i]));
    nokia_[i]->setChecked(form_.nokia_box(kSearchKinds[i]));
  }
  nokia_frame_->setVisible(form_.nokia_frame_visible());
  const QString ignore = Q(form_.ignore_text());
  if (ignores_->toPlainText() != ignore) ignores_->setPlainText(ignore);

  if (form_.legend_visible()) {
    legend_->adjustSize();
    // Sets the legend 8 pixels inside the list's top-right corner, in window coordinates, and
    // keeps its left edge at 0 or more when the list is narrower than the legend.
    const QPoint at = list_->mapTo(this, QPoint(list_->width() - legend_->width() - 8, 8));
    legend_->move(std::max(0, at.x()), at.y());
    legend_->show();
    legend_->raise();
  } else {
    legend_->hide();
  }
  SyncMenus();
  SyncInfo();
  syncing_ = false;
}

void PhonesWindow::SyncList() {
  const std::vector<conman::PhoneRow>& rows = form_.rows();
  const std::array<std::string, conman::kPhonesColumnCount> titles = form_.column_titles();
  QStringList header;
  for (const std::string& title : titles) header << Q(title);
  list_->setHeaderLabels(header);
  const std::array<int32_t, conman::kPhonesColumnCount> widths = form_.column_widths();
  // The stored widths were made for a narrow 8-point font; a wider list
  // font widens the columns alike.
  const double scale = std::max(
      1.0, list_->fontMetrics().averageCharWidth() / static_cast<double>(kClassicCharWidth));
  for (int c = 0; c < conman::kPhonesColumnCount; ++c) {
    const int32_t twips = widths[static_cast<size_t>(c)];
    // A column is hidden when it lies at or past form_.column_count() or when its stored width is
    // zero or less.
    const bool shown = c < form_.column_count() && twips > 0;
    list_->setColumnHidden(c, !shown);
    if (shown)
      list_->setColumnWidth(
          c, c == 0 ? kIconColumnPixels : static_cast<int>(twips * scale / kTwipsPerPixel));
  }
  list_->header()->setSortIndicator(
      static_cast<int>(form_.sort_column()),
      form_.sort_descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
  QFont font = list_->font();
  if (font.pointSize() != form_.list_font_size()) {
    font.setPointSize(form_.list_font_size());
    list_->setFont(font);
  }

  // Holds the list's signals back until the end of SyncList, while every item is thrown away and
  // built again.
  const QSignalBlocker block(list_);
  list_->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  QTreeWidgetItem* focused = nullptr;
  const QColor highlight = palette().color(QPalette::Highlight);
  for (size_t r = 0; r < rows.size(); ++r) {
    const conman::PhoneRow& row = rows[r];
    auto* item = new QTreeWidgetItem;
    // The row's key is kept under Qt::UserRole in column 0.
    item->setData(0, Qt::UserRole, Q(row.key));
    item->setIcon(0, common_qt::PhoneIcon(row.icon));
    // The first cell's text only serves sorting by kind.
    for (int c = 1; c < conman::kPhonesColumnCount; ++c) {
      item->setText(c, Q(row.cells[static_cast<size_t>(c)]));
    }
    // Alternating backgrounds come from the row's position; the value 0xFFFFFFFF means the row
    // keeps the list's own background.
    const uint32_t back = conman::RowBackground(static_cast<int32_t>(r));
    for (int c = 0; c < conman::kPhonesColumnCount; ++c) {
      if (row.selected) {
        item->setBackground(c, highlight);
        item->setForeground(c, palette().color(QPalette::HighlightedText));
      } else {
        if (back != 0xFFFFFFFFu) item->setBackground(c, FromColorref(back));
        if (conman::IsDimmedRow(row)) item->setForeground(c, FromColorref(conman::kDimmedRowText));
      }
    }
    items.push_back(item);
    // The first selected row is remembered so the list can scroll it into view.
    if (row.selected && focused == nullptr) focused = item;
  }
  list_->addTopLevelItems(items);
  // The rows draw their own selection colour; Qt's selection stays empty.
  list_->clearSelection();
  list_->setCurrentItem(nullptr);
  if (focused != nullptr) list_->scrollToItem(focused);
}

void PhonesWindow::SyncMenus() {
  for (const PhonesMenu which : {PhonesMenu::kContext, PhonesMenu::kMore}) {
    QMenu* menu = this->menu(which);
    const std::vector<conman::PhonesMenuEntry>& entries = form_.menu(which);
    const QList<QAction*> actions = menu->actions();
    // Stops at the shorter of the two lists. Entries and actions pair by index because BuildMenus
    // made one action per entry in order.
    for (qsizetype i = 0; i < actions.size() && i < static_cast<qsizetype>(entries.size()); ++i) {
      const conman::PhonesMenuEntry& entry = entries[static_cast<size_t>(i)];
      actions[i]->setText(MenuText(entry.caption));
      actions[i]->setVisible(entry.visible);
      actions[i]->setChecked(entry.checked);
    }
  }
}

void PhonesWindow::FitInfoBox() {
  // The wrapped text's height at the box's width, with margins and border.
  // Before its layout is first activated the box cannot tell (-1).
  const int height = info_->heightForWidth(kInfoBoxWidth);
  // The width is always kInfoBoxWidth; only the height follows the wrapped text.
  info_->setFixedSize(kInfoBoxWidth, height >= 0 ? height : info_->sizeHint().height());
}

void PhonesWindow::PlaceInfo() {
  const int list_left = list_->mapTo(this, QPoint(0, 0)).x();
  // The width from the list's left edge to the window's right edge, at least 1 pixel, is passed to
  // the form in twips so it can place the sliding box.
  const int inner = std::max(1, width() - list_left);
  FitInfoBox();
  form_.info().SetGeometry(inner * kTwipsPerPixel, kInfoBoxWidth * kTwipsPerPixel);
}

void PhonesWindow::SyncInfo() {
  conman::InfoBox& box = form_.info();
  if (!box.visible()) {
    info_->hide();
    info_follow_->stop();
    return;
  }
  // The text is set and the box refitted only when the text changed, since this runs on every
  // timer tick.
  if (info_text_->text() != Q(box.text())) {
    info_text_->setText(Q(box.text()));
    FitInfoBox();
  }
  const QPoint list_at = list_->mapTo(this, QPoint(0, 0));
  const int x = list_at.x() + box.left() / kTwipsPerPixel;
  // The box sits 8 pixels above the bottom of the list; only x follows box.left().
  const int y = list_at.y() + list_->height() - info_->height() - 8;
  info_->move(x, y);
  info_->show();
  info_->raise();
  if (!info_follow_->isActive()) info_follow_->start();
}

void PhonesWindow::ShowPopup(QPoint global_under) {
  // The form says which menu, if any, a preceding click asked for.
  const PhonesMenu which = form_.TakePopup();
  QMenu* menu = this->menu(which);
  if (menu == nullptr) return;
  SyncMenus();
  // When popup_menu is set, it receives the menu and the point instead of the blocking exec.
  if (popup_menu) {
    popup_menu(menu, global_under);
  } else {
    menu->exec(global_under);
  }
}

bool PhonesWindow::ListMouse(QMouseEvent* event) {
  QTreeWidgetItem* item = list_->itemAt(event->position().toPoint());
  // A press on empty space is swallowed and does not reach the form.
  if (item == nullptr) return true;
  // The top-level position matches the index in form_.rows(), because SyncList adds the items in
  // row order.
  const int row = list_->indexOfTopLevelItem(item);
  const bool right = event->button() == Qt::RightButton;
  form_.MouseDownOnRow(row, (event->modifiers() & Qt::ShiftModifier) != 0, right);
  // Read before Sync, since Sync rebuilds every item in the list.
  const QPoint global = event->globalPosition().toPoint();
  Sync();
  ShowPopup(global);
  return true;
}

bool PhonesWindow::ListDrop(QEvent* event) {
  if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
    auto* drag = static_cast<QDragMoveEvent*>(event);
    // Only drags that carry URLs are accepted; any other drag is left to Qt.
    if (drag->mimeData()->hasUrls()) {
      drag->acceptProposedAction();
      return true;
    }
    return false;
  }
  auto* drop = static_cast<QDropEvent*>(event);
  for (const QUrl& url : drop->mimeData()->urls()) {
    // Each local file goes to the form in turn; URLs that are not local files are skipped.
    if (url.isLocalFile()) form_.DropFile(url.toLocalFile().toStdString());
  }
  drop->acceptProposedAction();
  Sync();
  return true;
}

bool PhonesWindow::HandleKey(QKeyEvent* event) {
  // A bare Tab moves the focus; with Ctrl or Shift it switches the page.
  const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
  const bool shift = (event->modifiers() & Qt::ShiftModifier) != 0;
  const std::optional<PhonesKey> key = KeyOf(event->key());
  // Keys KeyOf does not know go on to Qt untouched.
  if (!key.has_value()) return false;
  // Typing in the ignore box keeps its keys.
  if (ignores_->hasFocus() && *key != PhonesKey::kEscape && *key != PhonesKey::kTab &&
      *key < PhonesKey::kF8) {
    return false;
  }
  if (*key == PhonesKey::kTab && !ctrl && !shift) return false;
  const bool handled = form_.KeyDown(*key, shift, ctrl);
  if (handled) Sync();
  // Alt goes on to the window: it starts an access key.
  return handled && *key != PhonesKey::kAlt;
}

bool PhonesWindow::HandleKeyUp(QKeyEvent* event) {
  // Held modifiers repeat their key-up events; only the real release counts.
  if (event->isAutoRepeat()) return false;
  switch (event->key()) {
    case Qt::Key_Alt:
    case Qt::Key_Shift:
    case Qt::Key_Control:
      // ModifierKeyUp is called only while the links are shown without underline.
      if (!form_.links_underlined()) {
        form_.ModifierKeyUp();
        Sync();
      }
      break;
    default:
      break;
  }
  // Always false, so every key release also goes on to Qt.
  return false;
}

bool PhonesWindow::event(QEvent* event) {
  // Ctrl or Shift with Tab is caught here, before Qt's focus handling, and sent to HandleKey,
  // which switches the page. Accepting the ShortcutOverride keeps the key from being taken as a
  // shortcut.
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
        (key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) != 0) {
      if (event->type() == QEvent::KeyPress) HandleKey(key);
      event->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

bool PhonesWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        return ListMouse(static_cast<QMouseEvent*>(event));
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
        // Swallowing these stops the tree's own selection, drag and double-click from acting;
        // selection changes only through ListMouse.
        return true;  // the model keeps the selection
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        return ListDrop(event);
      default:
        break;
    }
  }
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    return HandleKey(static_cast<QKeyEvent*>(event));
  }
  if (watched == list_ && event->type() == QEvent::KeyRelease) {
    return HandleKeyUp(static_cast<QKeyEvent*>(event));
  }
  return QWidget::eventFilter(watched, event);
}

void PhonesWindow::keyPressEvent(QKeyEvent* event) {
  if (!HandleKey(event)) QWidget::keyPressEvent(event);
}

void PhonesWindow::keyReleaseEvent(QKeyEvent* event) {
  if (!HandleKeyUp(event)) QWidget::keyReleaseEvent(event);
}

void PhonesWindow::ReportPlace() {
  if (!placed_) return;
  conman::FormPhonesSettings::Place place;
  place.x = x() * kTwipsPerPixel;
  place.y = y() * kTwipsPerPixel;
  place.cx = width() * kTwipsPerPixel;
  place.cy = height() * kTwipsPerPixel;
  form_.SetPlace(place);
}

void PhonesWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  ReportPlace();
}

void PhonesWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ReportPlace();
  PlaceInfo();
  // The legend and the info box are placed relative to the list, so they are placed again when the
  // size changes.
  if (form_.legend_visible() || form_.info().visible()) Sync();
}

void PhonesWindow::closeEvent(QCloseEvent* event) {
  // The window goes; the manager keeps running.
  event->ignore();
  if (closed_) closed_();
}

}  // namespace conman_qt
