/*
 * Draws a FormCommX model as a Qt tool window: a read-only log box fills the top and a status
 * strip at the bottom holds round lamps and six labels, placed by twip coordinates turned into
 * pixels. A model change reaches StatusWindowView::Changed, which only arms a zero-interval
 * single-shot timer. Refresh then copies the caption, lamp colours, labels, log and visibility
 * from the model in one pass, and emits lampShown only for lamps whose on-screen colour changed.
 * Label clicks and the close box go back to the model's handlers. When the view is destroyed, the
 * window is detached so nothing later touches the form, and Qt deletes it from the loop.
 */
#include "commserver/qt/status_window_view.h"

#include <QCloseEvent>
#include <QColor>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <algorithm>
#include <functional>
#include <utility>

#include "common/debug.h"
#include "platform/qt/gui_start.h"

namespace commx {
namespace {

// The status line (FrameStatus) and its lamps, in twips.
constexpr int kStripHeight = 255;
// Lamps are as tall as the strip; at 15 twips a pixel both come to 17 pixels.
constexpr int kLampSize = 255;
// Lamp i starts at kLampStep * i twips: lamp 1 at 240 twips = 16 pixels, so neighbouring 17-pixel
// lamps overlap by one pixel.
constexpr int kLampStep = 240;  // Shape1 at 240, Shape2 at 480, ...
// Design left edge of LabelStatus (192 pixels); LayOutRight uses it as the furthest right the
// label may start.
constexpr int kStatusLeft = 2880;
// Labels of the status line: left, top, width, centred.
struct LabelPlace {
  const char* name;
  const char* design_text;
  int left, top, width;
  bool centred;
};
// Each label is as tall as the strip below its top, so LabelQ and LabelC (top 30) still end at the
// strip's bottom: (255 - 30) / 15 = 15 pixels.
constexpr LabelPlace kLabels[] = {
    {"LabelQ", "Quit:", 300, 30, 255, true},        {"LabelC", "Close:", 495, 30, 255, true},
    {"LabelQueue", "Queue", 2040, 0, 840, false},   {"LabelStatus", "Label1", 2880, 0, 480, false},
    {"LabelBaud", "Baudrate", 3360, 0, 600, false}, {"Labelhwnd", "hWnd", 3960, 0, 600, false},
};

// Unpacks 0xRRGGBB: 0xFF0000 gives (255, 0, 0); bits above the lowest 24 are ignored.
QColor Rgb(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

QString FromModel(const std::string& text) {
  // The explicit length makes the UTF-8 decoding independent of any terminating NUL.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The log box shows lines; the model keeps them with CR LF.
QString LogLines(const std::string& text) {
  QString lines = FromModel(text);
  // Only CR LF pairs become LF; a lone CR is left as it is.
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return lines;
}

// A QLabel that runs on_click when the left button is released over it.
class ClickableLabel : public QLabel {
 public:
  ClickableLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}
  std::function<void()> on_click;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    // A press that is dragged off the label and released outside its rectangle runs nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        on_click) {
      // The copy keeps the callable alive even if the label, and with it on_click, is destroyed
      // during the call.
      const auto click = on_click;  // the handler may unload the window
      click();
    }
  }
};

}  // namespace

// The bottom strip: the state lamp, the seven activity lamps and the labels.
class StatusStrip : public QWidget {
 public:
  explicit StatusStrip(QWidget* parent) : QWidget(parent) {
    // Every lamp starts in the design colour, so the first Refresh counts any other model colour
    // as a change.
    lamps_.fill(kDesignColour);
    for (const LabelPlace& place : kLabels) {
      auto* label = new ClickableLabel(QString::fromLatin1(place.design_text), this);
      label->setObjectName(QString::fromLatin1(place.name));
      if (place.centred) label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
      // Positions are converted once here; LayOutRight later overrides LabelStatus, LabelBaud and
      // Labelhwnd.
      label->setGeometry(TwipsToPixels(place.left), TwipsToPixels(place.top),
                         TwipsToPixels(place.width), TwipsToPixels(kStripHeight - place.top));
      labels_.push_back(label);
    }
  }

  // Linear search by object name; null for a name not in kLabels.
  ClickableLabel* Label(const QString& name) const {
    for (ClickableLabel* label : labels_) {
      if (label->objectName() == name) return label;
    }
    return nullptr;
  }
  // No bounds check: i must be below kLampCount.
  uint32_t LampColour(size_t i) const { return lamps_[i]; }
  // True when the lamp's colour changed.
  bool SetLamp(size_t i, uint32_t colour) {
    // An unchanged colour repaints nothing and returns false, so Refresh emits no lampShown for
    // it.
    if (lamps_[i] == colour) return false;
    lamps_[i] = colour;
    // Repaints only this lamp, grown by a pixel on each side for the antialiased outline.
    update(LampRect(i).adjusted(-1, -1, 1, 1));
    return true;
  }
  // Labelhwnd ends at the right edge; LabelBaud ends where it begins.
  // Handles here run to ten digits, so LabelStatus moves left when its
  // design place would lie under the baud rate.
  void LayOutRight() {
    ClickableLabel* hwnd = Label(QStringLiteral("Labelhwnd"));
    ClickableLabel* baud = Label(QStringLiteral("LabelBaud"));
    ClickableLabel* status = Label(QStringLiteral("LabelStatus"));
    const QFontMetrics metrics(font());
    // Two pixels of margin over the text's advance.
    const int hwnd_width = metrics.horizontalAdvance(hwnd->text()) + 2;
    hwnd->setGeometry(width() - hwnd_width, 0, hwnd_width, height());
    // A fixed nine-character width, so the baud label does not move as the rate's text changes.
    const int baud_width = metrics.horizontalAdvance(QStringLiteral("xxxxxxxxx"));
    baud->setGeometry(hwnd->x() - baud_width, 0, baud_width, height());
    const int status_width = metrics.horizontalAdvance(status->text()) + 4;
    // Example: strip 304 wide, hwnd text 70 pixels gives hwnd at 232 width 72; baud 54 wide starts
    // at 178; status text 40 gives width 44 and left min(192, 134) = 134.
    const int status_left = std::min(TwipsToPixels(kStatusLeft), baud->x() - status_width);
    status->setGeometry(status_left, 0, status_width, height());
  }

 protected:
  // Only the lamps are painted here; the labels are child widgets that draw themselves.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    for (size_t i = 0; i < kLampCount; ++i) {
      painter.setBrush(Rgb(lamps_[i]));
      // Inset by half a pixel so the one-pixel antialiased outline stays inside the lamp's
      // rectangle.
      painter.drawEllipse(QRectF(LampRect(i)).adjusted(0.5, 0.5, -0.5, -0.5));
    }
  }

 private:
  static QRect LampRect(size_t i) {
    const int size = TwipsToPixels(kLampSize);
    return QRect(TwipsToPixels(kLampStep * static_cast<int>(i)), 0, size, size);
  }

  // Colours as shown on screen, which can lag the model until the next Refresh.
  std::array<uint32_t, kLampCount> lamps_{};
  // Not owning: the labels are Qt children of the strip.
  std::vector<ClickableLabel*> labels_;
};

// A parentless top-level tool window with a title and a close button only.
StatusWindow::StatusWindow(FormCommX& form)
    : QWidget(nullptr,
              Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      form_(&form),
      text1_(new QPlainTextEdit(this)),
      strip_(new StatusStrip(this)) {
  setObjectName(QStringLiteral("FormCommX"));
  // Single-shot with interval 0: the timeout runs at the next round of the event loop, once,
  // however often it was started.
  refresh_timer_.setSingleShot(true);
  refresh_timer_.setInterval(0);
  connect(&refresh_timer_, &QTimer::timeout, this, &StatusWindow::Refresh);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  text1_->setObjectName(QStringLiteral("Text1"));
  text1_->setReadOnly(true);
  // Keeping the scroll bar always on keeps the text width the same whether or not the log
  // overflows.
  text1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // Form_Activate
  text1_->setFrameShape(QFrame::Box);
  text1_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  strip_->setObjectName(QStringLiteral("FrameStatus"));
  // The handlers test form_ because the window outlives Detach until its deferred delete.
  strip_->Label(QStringLiteral("LabelQ"))->on_click = [this] {
    if (form_ != nullptr) form_->LabelQ_Click();
  };
  strip_->Label(QStringLiteral("LabelC"))->on_click = [this] {
    if (form_ != nullptr) form_->LabelC_Click();
  };
  strip_->Label(QStringLiteral("LabelBaud"))->on_click = [this] {
    if (form_ != nullptr) form_->LabelBaud_Click();
  };
  // Integer division truncates: 7305 twips give 487 pixels.
  resize(TwipsToPixels(FormCommX::kWidth), TwipsToPixels(FormCommX::kHeight));
  // Draws the model's current state, including whether to show, before any change arrives.
  Refresh();
}

void StatusWindow::Detach() {
  // Hidden at once, since the delete only happens on a later loop round.
  form_ = nullptr;
  hide();
}

void StatusWindow::ScheduleRefresh() {
  // While a refresh is pending further calls do nothing; a detached window never schedules one.
  if (refresh_pending_ || form_ == nullptr) return;
  refresh_pending_ = true;
  refresh_timer_.start();
}

uint32_t StatusWindow::ShownLamp(Lamp lamp) const {
  return strip_->LampColour(static_cast<size_t>(lamp));
}

QString StatusWindow::ShownLabel(const QString& name) const {
  const QLabel* label = strip_->Label(name);
  // An empty string for an unknown label name.
  return label == nullptr ? QString() : label->text();
}

void StatusWindow::Refresh() {
  // Cleared first, so a change made while refreshing schedules another pass.
  refresh_pending_ = false;
  if (form_ == nullptr) return;
  setWindowTitle(FromModel(form_->Caption()));
  for (size_t i = 0; i < kLampCount; ++i) {
    const uint32_t colour = form_->LampColour(static_cast<Lamp>(i));
    // A lamp lit and put out again between two refreshes never reaches this comparison, so nothing
    // is emitted for it.
    if (strip_->SetLamp(i, colour)) emit lampShown(static_cast<int>(i), colour);
  }
  RefreshLabels();
  RefreshLog();
  // Visibility comes last, so a window being shown appears with its contents already in place.
  RefreshVisibility();
}

void StatusWindow::RefreshLabels() {
  // Points at the model's strings; they are read within this call only.
  const std::pair<const char*, const std::string*> values[] = {
      {"LabelQ", &form_->LabelQ},         {"LabelC", &form_->LabelC},
      {"LabelQueue", &form_->LabelQueue}, {"LabelStatus", &form_->LabelStatus},
      {"LabelBaud", &form_->LabelBaud},   {"Labelhwnd", &form_->Labelhwnd},
  };
  bool laid_out = true;
  for (const auto& [name, value] : values) {
    // Never null: every name here is also in kLabels.
    QLabel* label = strip_->Label(QString::fromLatin1(name));
    const QString text = FromModel(*value);
    if (label->text() == text) continue;
    label->setText(text);
    laid_out = false;
  }
  // Relays out only when some text changed, since LayOutRight measures the texts.
  if (!laid_out) strip_->LayOutRight();
}

// Appends what the model added; after the model dropped the log's head,
// shows it anew. Either way the box ends scrolled to its last line.
void StatusWindow::RefreshLog() {
  const std::string& log = form_->LogText();
  if (log == shown_log_) return;
  // Fast path when the model only appended: shown "A\r\n", model "A\r\nB\r\n" inserts "B\n" at the
  // end. A trimmed head or any other difference rebuilds the whole box.
  if (log.size() > shown_log_.size() && log.compare(0, shown_log_.size(), shown_log_) == 0) {
    QTextCursor cursor(text1_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(LogLines(log.substr(shown_log_.size())));
  } else {
    text1_->setPlainText(LogLines(log));
  }
  shown_log_ = log;
  // Both paths end scrolled to the bottom.
  text1_->verticalScrollBar()->setValue(text1_->verticalScrollBar()->maximum());
}

void StatusWindow::RefreshVisibility() {
  // The x place comes from the model's Left in twips; y is always 0.
  const QPoint place(TwipsToPixels(form_->Left()), 0);
  if (form_->Visible()) {
    // Moves only on a real difference, avoiding needless move events.
    if (pos() != place) move(place);
    if (!isVisible()) {
      show();
      // Logged only on the change from hidden to shown.
      common::DebugOut("status window shown: " + form_->Caption());
    }
  } else if (isVisible()) {
    hide();
  }
}

void StatusWindow::closeEvent(QCloseEvent* event) {
  // Closing only asks the model (Form_QueryUnload), which hides or unloads.
  event->ignore();
  // After Detach the close box does nothing.
  if (form_ != nullptr) form_->QueryUnload();
}

void StatusWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

// Form_Resize: the log fills all but the status line at the bottom.
void StatusWindow::Layout() {
  const int strip = TwipsToPixels(kStripHeight);
  // Clamped at 0 when the window is shorter than the strip.
  text1_->setGeometry(0, 0, width(), std::max(0, height() - strip));
  strip_->setGeometry(0, height() - strip, width(), strip);
  strip_->LayOutRight();
}

// QPointer turns null if Qt deletes the window first.
StatusWindowView::StatusWindowView(FormCommX& form) : window_(new StatusWindow(form)) {}

StatusWindowView::~StatusWindowView() {
  if (window_.isNull()) return;
  window_->Detach();
  // Deleting now could destroy the window while one of its click handlers is still running; Detach
  // first makes any event before the delete a no-op.
  window_->deleteLater();
}

// The kind of change is ignored: every change leads to a full Refresh.
void StatusWindowView::Changed(FormChange) {
  if (!window_.isNull()) window_->ScheduleRefresh();
}

int StatusWindowView::ScreenWidth() const {
  const QScreen* screen = window_.isNull() ? nullptr : window_->screen();
  // Converts the available width back to twips: 1920 pixels give 28800; 0 when there is no window
  // or screen.
  return screen == nullptr ? 0 : screen->availableGeometry().width() * kTwipsPerPixel;
}

std::unique_ptr<FormCommXView> MakeStatusWindowView(FormCommX& form, const std::string& program) {
  std::string why_not;
  if (!platform::StartGui(program, &why_not)) {
    // Static, so the reason is logged once per process, whatever program name later calls pass.
    static bool told = false;
    if (!told) common::DebugOut("status windows are not drawn: " + why_not);
    told = true;
    return nullptr;
  }
  return std::make_unique<StatusWindowView>(form);
}

void UseStatusWindowViews(const std::string& program) {
  // `program` is captured by value; the maker is called for each form that needs a view.
  FormCommX::SetViewMaker(
      [program](FormCommX& form) { return MakeStatusWindowView(form, program); });
}

}  // namespace commx
