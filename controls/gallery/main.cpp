// ov3gallery: one window that shows every control of the control library
// in each of its states, live, for review. With --screenshot it renders the
// window without a display into a PNG file and exits.
#include <QApplication>
#include <QFileInfo>
#include <QPixmap>
#include <cstdio>
#include <cstring>
#include <string>

#include "controls/gallery/gallery_window.h"
#include "platform/event_loop.h"
#include "platform/qt/gui_start.h"
#include "platform/qt/qt_event_loop.h"

namespace {

constexpr const char* kUsage =
    "Usage: ov3gallery [--screenshot FILE.png]\n"
    "Shows every control of the Fernlink control library (gradient shapes,\n"
    "buttons, button bars, tool tips) in each of its states. The controls\n"
    "are live: hover and click them; their events show in the status line.\n"
    "\n"
    "  --screenshot FILE.png  render the window offscreen (no display needed)\n"
    "                         into FILE.png and exit\n"
    "  -h, --help             show this help and exit\n";

// The result of Parse: help, a screenshot path, or an error that main prints with the usage text.
struct Options {
  bool help = false;
  std::string screenshot;
  std::string error;
};

// Accepts both --screenshot FILE and --screenshot=FILE. A repeated option keeps the last path, and
// the first bad argument stops parsing.
Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      options.help = true;
    } else if (arg == "--screenshot") {
      if (i + 1 >= argc) {
        options.error = "--screenshot needs a file name";
        return options;
      }
      options.screenshot = argv[++i];
    } else if (arg.rfind("--screenshot=", 0) == 0) {
      options.screenshot = arg.substr(std::strlen("--screenshot="));
    } else {
      options.error = "unknown argument \"" + arg + "\"";
      return options;
    }
  }
  // With arguments given but nothing set, the screenshot name was empty: --screenshot= leaves an
  // empty path and ends up here.
  if (options.error.empty() && options.screenshot.empty() && argc > 1 && !options.help) {
    options.error = "nothing to do";
  }
  return options;
}

// Sizes and shows the window and lets Qt process pending events, so the layout is done before grab
// paints it. Returns 1 if grabbing or writing fails.
int SaveScreenshot(gallery::GalleryWindow& window, const std::string& file) {
  window.adjustSize();
  window.show();
  QApplication::processEvents();
  const QPixmap picture = window.grab();
  if (picture.isNull() || !picture.save(QString::fromStdString(file), "PNG")) {
    std::fprintf(stderr,
                 "ov3gallery: cannot write %s: check that its folder exists and is writable\n",
                 file.c_str());
    return 1;
  }
  std::printf("wrote %s (%dx%d)\n", file.c_str(), picture.width(), picture.height());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  if (!options.error.empty()) {
    std::fprintf(stderr, "ov3gallery: %s\n%s", options.error.c_str(), kUsage);
    // Exit code 2 marks bad arguments; 1 marks a window or file that could not be made.
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Set before the QApplication is built, which is when Qt reads the platform name.
  if (!options.screenshot.empty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt would abort the process when it cannot reach the display; say why.
  std::string why_not;
  if (!platform::DisplayReachable(&why_not)) {
    std::fprintf(stderr, "ov3gallery: cannot show its window: %s\n", why_not.c_str());
    return 1;
  }
  QApplication app(argc, argv);
  gallery::GalleryWindow window;
  if (!options.screenshot.empty()) return SaveScreenshot(window, options.screenshot);

  // The controls' hover timers run on the platform loop; Qt runs inside it.
  platform::UseQtEventLoop();
  // Closing the last window ends RunLoop with code 0.
  QObject::connect(&app, &QApplication::lastWindowClosed, [] { platform::QuitLoop(0); });
  window.adjustSize();
  window.show();
  const int code = platform::RunLoop();
  // The Qt loop is left while app and window still exist; both are destroyed on return.
  platform::StopUsingQtEventLoop();
  return code;
}
