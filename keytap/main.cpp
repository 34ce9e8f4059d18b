// FLKeytap, the remote keypad: a picture of a Sony Ericsson phone's keys
// that drives the phone through the connection manager and its comm
// servers. With --screenshot it renders its window offscreen into a PNG
// file and exits (no manager is started then).
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/debug.h"
#include "common/lang_files.h"
#include "common/process_subs.h"
#include "keytap/qt/about_box.h"
#include "keytap/qt/keytap_app.h"
#include "platform/event_loop.h"
#include "platform/qt/gui_start.h"
#include "platform/qt/qt_event_loop.h"

namespace {

// Printed to stdout for --help and after an argument error on stderr.
constexpr const char* kUsage =
    "Usage: FLKeytap [--screenshot FILE.png [--state STATE] [--balloon N | --about]]\n"
    "Fernlink Keytap: click the keys of the picture or type on the keyboard,\n"
    "and the selected Sony Ericsson phone gets the key presses. Phones are\n"
    "found by the Fernlink connection manager (ovConMan), which is started\n"
    "when it does not run.\n"
    "\n"
    "  --screenshot FILE.png  render the window offscreen (no display, no\n"
    "                         phone needed) into FILE.png and exit\n"
    "  --state STATE          with --screenshot: idle, connecting, connected\n"
    "                         or failed (default idle)\n"
    "  --balloon N            with --screenshot: show balloon N (2, 3, 4, 6)\n"
    "  --about                with --screenshot: render the about box instead\n"
    "  -h, --help             show this help and exit\n"
    "\n"
    "Texts follow the language of the environment (LANG); English and German.\n";

// A non-empty error means parsing stopped there, and main exits with code 2.
struct Options {
  bool help = false;
  bool about = false;
  std::string screenshot;
  std::string state = "idle";
  int balloon = 0;
  std::string error;
};

// Reads the arguments left to right and returns at the first error. The value lambda consumes the
// following argument and fails when none is left.
Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        o.error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "--screenshot") {
      if (!value(&o.screenshot)) return o;
    } else if (arg == "--state") {
      if (!value(&o.state)) return o;
      // Only the four states that SaveScreenshot handles are accepted.
      if (o.state != "idle" && o.state != "connecting" && o.state != "connected" &&
          o.state != "failed") {
        o.error = "unknown state \"" + o.state + "\"";
        return o;
      }
    } else if (arg == "--balloon") {
      if (!value(&v)) return o;
      // atoi turns a non-numeric value into 0, which counts as no balloon.
      o.balloon = std::atoi(v.c_str());
    } else if (arg == "--about") {
      o.about = true;
    } else {
      o.error = "unknown argument \"" + arg + "\"";
      return o;
    }
  }
  // --balloon and --about are only meaningful together with --screenshot.
  if (o.error.empty() && o.screenshot.empty() && (o.balloon != 0 || o.about)) {
    o.error = "--balloon and --about need --screenshot";
  }
  return o;
}

// readlink does not terminate its buffer, so its length n builds the string. When readlink fails,
// argv0 is used instead, and a path with no slash gives ".".
std::string ProgramDir(const char* argv0) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(argv0);
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Builds the chosen state on the real window without any phone, captures it offscreen and saves it
// as a PNG; returns 0 on success and 1 if the file cannot be written.
int SaveScreenshot(keytap::KeytapApp& app, const Options& o) {
  using namespace keytap;
  app.macros().Load();
  KeypadView& view = app.view();
  view.move(40, 40);
  view.show();
  FormRemote& form = app.form();
  if (o.state != "idle") {
    // A K800i in the phone box, picked without connecting.
    PhonePicker& picker = form.picker();
    // on_combo_pick is detached while the phone is selected, so picking the item does not trigger
    // its handler; it is restored afterwards.
    const auto pick = picker.on_combo_pick;
    picker.on_combo_pick = nullptr;
    picker.UpdateFromList("COM5|Sony Ericsson|K800i|351234567890123|4|115200|3");
    if (!picker.items().empty()) picker.SelectItem(0);
    picker.on_combo_pick = pick;
  }
  if (o.state == "connecting") {
    form.SetOVToolTipColors(kColoursIdle);
    form.SetStatusText(kTextConnecting);
  } else if (o.state == "connected") {
    form.SetOVToolTipColors(kColoursConnected);
    form.SetStatusText(kTextConnected);
    // Sample keys for the echo box, including two arrow characters.
    for (const char* key : {"H", "e", "l", "l", "o", " ", "\u2191", "\u2193"}) {
      form.echo().EchoKey(key);
    }
  } else if (o.state == "failed") {
    form.SetOVToolTipColors(kColoursFailed);
    form.SetStatusText(kTextFailed);
  } else {
    form.SetInfo();
  }
  view.Sync();
  QApplication::processEvents();
  QPixmap picture;
  if (o.about) {
    AboutBox about(&view);
    about.show();
    QApplication::processEvents();
    picture = about.grab();
  } else {
    // Let layouts and the echo box's document settle before drawing; the
    // window is drawn before the balloon takes the activation from it.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // copy() detaches the captured image from the grab, since the window may change once the
    // balloon appears.
    const QImage window = view.grab().toImage().copy();
    picture = QPixmap::fromImage(window);
    if (o.balloon != 0) {
      app.ShowBalloon(o.balloon,
                      o.balloon == kBalloonLinkReady ? kIconInformation : kIconExclamation);
      QApplication::processEvents();
    }
    BalloonView& balloon = app.balloon_view();
    if (o.balloon != 0 && balloon.isVisible()) {
      // The balloon is a window of its own: draw it where it stands.
      const QRect area = view.geometry().united(balloon.geometry());
      QImage whole(area.size(), QImage::Format_RGB32);
      whole.fill(QColor(90, 96, 110));
      QPainter p(&whole);
      p.drawImage(view.geometry().topLeft() - area.topLeft(), window);
      const QImage shaped = balloon.grab().toImage().copy();
      // Clipping to the balloon's region keeps its grabbed rectangle from painting outside its
      // shape.
      p.setClipRegion(BalloonRegion(app.balloon().layout())
                          .translated(balloon.geometry().topLeft() - area.topLeft()));
      p.drawImage(balloon.geometry().topLeft() - area.topLeft(), shaped);
      p.end();
      picture = QPixmap::fromImage(whole);
    }
  }
  // A null picture or a failed save both give exit code 1.
  if (picture.isNull() || !picture.save(QString::fromStdString(o.screenshot), "PNG")) {
    std::fprintf(stderr,
                 "FLKeytap: cannot write %s: check that its folder exists and is writable\n",
                 o.screenshot.c_str());
    return 1;
  }
  std::printf("wrote %s (%dx%d)\n", o.screenshot.c_str(), picture.width(), picture.height());
  return 0;
}

}  // namespace

// Exit codes: 2 for bad arguments, 0 for help or success, 1 when no display is reachable or the
// screenshot cannot be saved, and otherwise the event loop's code.
int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  if (!options.error.empty()) {
    std::fprintf(stderr, "FLKeytap: %s\n%s", options.error.c_str(), kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Must be set before the display check and before QApplication is created, so that screenshots
  // need no display.
  if (!options.screenshot.empty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt would abort the process when it cannot reach the display; say why.
  std::string why_not;
  if (!platform::DisplayReachable(&why_not)) {
    std::fprintf(stderr, "FLKeytap: cannot show its window: %s\n", why_not.c_str());
    return 1;
  }
  QApplication qt(argc, argv);
  common::InitDebug();
  common::LoadLangfile();

  commctrl::CommControlOptions control;
  control.client_name = "Fernlink Keytap";
  control.start_manager = [](std::string* error) {
    // A pid of 0 means the manager could not be started; the error text is filled only in that
    // case.
    const int32_t pid = common::StartSiblingProgram("ovConMan", {}, common::kShowMinNoActive);
    if (pid == 0)
      *error = "ovConMan could not be started: check that it is installed beside FLKeytap";
    return pid;
  };
  platform::UseQtEventLoop();
  int code = 0;
  {
    // The app lives in its own scope, so it is destroyed before the Qt event loop is released
    // below.
    keytap::KeytapApp app(control, ProgramDir(argv[0]));
    if (!options.screenshot.empty()) {
      code = SaveScreenshot(app, options);
    } else {
      // Closing the last window ends the loop with code 0.
      QObject::connect(&qt, &QApplication::lastWindowClosed, [] { platform::QuitLoop(0); });
      app.Start();
      code = platform::RunLoop();
    }
  }
  platform::StopUsingQtEventLoop();
  return code;
}
