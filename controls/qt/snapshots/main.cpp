// ov3snapshots: renders the controls that exist, each in its states, into
// one PNG per control, for review (scripts/screenshots.sh). Drawn without a
// display; usage: ov3snapshots OUTPUT-FOLDER.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <vector>

#include "controls/qt/ov_button3.h"
#include "controls/qt/ov_shape_grad3.h"

namespace {

using controls::ovButton3;
using controls::ovShapeGrad3;
using controls::tBorder;

// `make` creates the widget as a child of the given parent, so the sheet owns it and deletes it.
struct Sample {
  QString caption;
  std::function<QWidget*(QWidget*)> make;
};

// One labelled cell per sample, in rows of `columns`, grabbed as one picture.
bool SaveSheet(const QString& path, const std::vector<Sample>& samples, int columns, QSize cell) {
  constexpr int kMargin = 10;
  constexpr int kLabelHeight = 20;
  // Example: a 140×60 cell gives 160 by 90 per sample, so six samples in three columns make a
  // 480×190 sheet.
  const int cell_width = cell.width() + 2 * kMargin;
  const int cell_height = cell.height() + kLabelHeight + kMargin;
  QWidget sheet;
  sheet.setStyleSheet("background: white");
  // Rounds up, so a partly filled last row still gets its full height.
  const int rows = (static_cast<int>(samples.size()) + columns - 1) / columns;
  sheet.setFixedSize(columns * cell_width, rows * cell_height + kMargin);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Samples fill each row from left to right, `columns` to a row.
    const int x = static_cast<int>(i) % columns * cell_width + kMargin;
    const int y = static_cast<int>(i) / columns * cell_height + kMargin;
    // The widget and its caption label are children of `sheet` and are destroyed with it when the
    // function returns.
    samples[i].make(&sheet)->setGeometry(x, y, cell.width(), cell.height());
    (new QLabel(samples[i].caption, &sheet))
        ->setGeometry(x, y + cell.height(), cell_width - kMargin, kLabelHeight);
  }
  // The sheet keeps the focus, so that no button shows a focus mark.
  sheet.setFocusPolicy(Qt::StrongFocus);
  sheet.show();
  sheet.setFocus();
  // Handles the pending show, focus and paint events before grabbing.
  QApplication::processEvents();
  // grab() paints the widget tree into a pixmap; save() picks the file format from the path's
  // extension.
  const bool saved = sheet.grab().save(path);
  std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
  return saved;
}

// The colours, angle and border are set after construction, and each setter lets the model redraw.
QWidget* Shape(QWidget* parent, uint top, uint bottom, int angle, tBorder border) {
  auto* shape = new ovShapeGrad3(parent);
  shape->SetColorTop(top);
  shape->SetColorBottom(bottom);
  shape->SetAngle(angle);
  shape->SetBorderStyle(border);
  return shape;
}

// A base of 0 keeps the button's default colours, so black cannot be chosen as a base here.
QWidget* Button(QWidget* parent, const QString& caption, int label_pos, bool enabled, bool pressed,
                uint base = 0) {
  auto* button = new ovButton3(parent);
  button->SetCaption(caption);
  button->SetLabelPos(label_pos);
  button->SetEnabled(enabled);
  if (base != 0) button->SetSelColors(base);
  // Held, so that showing the sheet does not restore the normal look.
  if (pressed) button->HoldLook(controls::ButtonLook::Pressed);
  return button;
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument that does not start with "-"; an option such as -h prints the usage and
  // returns 0, a wrong argument count returns 2.
  if (argc != 2 || QString(argv[1]).startsWith("-")) {
    std::printf(
        "Usage: ov3snapshots OUTPUT-FOLDER\n"
        "Renders every control of the control library in its states into PNG files\n"
        "(drawn offscreen, no display needed).\n");
    return argc == 2 ? 0 : 2;
  }
  // Must be set before QApplication is constructed, because the platform plugin is chosen at that
  // point.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString out = QString::fromLocal8Bit(argv[1]);
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(out)) {
    std::fprintf(stderr, "ov3snapshots: cannot create %s\n", argv[1]);
    return 1;
  }
  const std::vector<Sample> shapes = {
      {"grey, no border",
       [](QWidget* p) { return Shape(p, 0xF0F0F0, 0xC0C0C0, 0, tBorder::None); }},
      {"blue, border", [](QWidget* p) { return Shape(p, 0xFFE0C0, 0xC08040, 0, tBorder::Normal); }},
      {"round border", [](QWidget* p) { return Shape(p, 0xE0FFE0, 0x40A040, 0, tBorder::Round); }},
      {"round, no border",
       [](QWidget* p) { return Shape(p, 0xE0E0FF, 0x4040C0, 0, tBorder::NoneRound); }},
      {"angle 10", [](QWidget* p) { return Shape(p, 0xF0F0F0, 0x808080, 10, tBorder::Normal); }},
      {"angle 30", [](QWidget* p) { return Shape(p, 0xC0F0FF, 0x0080C0, 30, tBorder::Normal); }},
  };
  const std::vector<Sample> buttons = {
      {"normal", [](QWidget* p) { return Button(p, "&Connect", 0, true, false); }},
      {"pressed", [](QWidget* p) { return Button(p, "&Connect", 0, true, true); }},
      {"base colour", [](QWidget* p) { return Button(p, "&Send", 0, true, false, 0xE0A060); }},
      {"base colour, pressed",
       [](QWidget* p) { return Button(p, "&Send", 0, true, true, 0xE0A060); }},
      {"disabled", [](QWidget* p) { return Button(p, "&Connect", 0, false, false); }},
      {"LabelPos 1", [](QWidget* p) { return Button(p, "Send", 1, true, false); }},
      {"LabelPos 2", [](QWidget* p) { return Button(p, "Send", 2, true, false); }},
      {"long caption", [](QWidget* p) { return Button(p, "Verbindung trennen", 0, true, false); }},
  };
  // && stops at the first failure, so the buttons sheet is not written if the shapes sheet fails.
  const bool ok = SaveSheet(out + "/ov3-shapes.png", shapes, 3, QSize(140, 60)) &&
                  SaveSheet(out + "/ov3-buttons.png", buttons, 3, QSize(140, 40));
  return ok ? 0 : 1;
}
