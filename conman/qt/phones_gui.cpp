/*
 * Decides once per process whether Qt may start and, if so, starts it. The check goes in a fixed
 * order: QT_QPA_PLATFORM first, then DISPLAY, then a real test connection to the X server.
 * StartGui caches the first answer and the first failure reason in function statics, so later
 * calls cost nothing and repeat the same reason. An application that already exists is used as it
 * is.
 */
#include "conman/qt/phones_gui.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <cstdlib>
#include <optional>

#include "controls/gallery/qt_loop.h"

namespace conman_qt {
namespace {

std::string Env(const char* name) {
  // An unset variable and an empty one both come back as an empty string, so the callers treat
  // them alike.
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

bool XServerAnswers(const std::string& display, std::string* why_not) {
  // xcb_connect hands back a connection object even when it fails, so the error is read from it,
  // and it is disconnected on every path.
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const int error = xcb_connection_has_error(c);
  xcb_disconnect(c);
  if (error == 0) return true;
  if (why_not != nullptr) {
    *why_not = "the X display " + display + " does not answer (xcb error " + std::to_string(error) +
               "); the phones window stays hidden";
  }
  return false;
}

}  // namespace

bool DisplayReachable(std::string* why_not) {
  const std::string platform = Env("QT_QPA_PLATFORM");
  // These plugins draw without any display, so no X connection is tried.
  if (platform == "offscreen" || platform == "minimal") return true;
  // An empty value means Qt's default, which is treated here as xcb and goes on to the DISPLAY
  // check.
  if (!platform.empty() && platform != "xcb") {
    if (why_not != nullptr) {
      *why_not = "the Qt platform \"" + platform +
                 "\" is not supported; unset QT_QPA_PLATFORM to use the X display";
    }
    return false;
  }
  const std::string display = Env("DISPLAY");
  if (display.empty()) {
    if (why_not != nullptr) *why_not = "no DISPLAY is set; the phones window stays hidden";
    return false;
  }
  return XServerAnswers(display, why_not);
}

bool StartGui(std::string* why_not) {
  static std::optional<bool> started;
  static std::string reason;
  // Only the first call decides; every later call reuses the cached answer and the cached reason.
  if (!started.has_value()) {
    if (QApplication::instance() != nullptr) {
      started = true;
    } else {
      started = DisplayReachable(&reason);
      if (*started) {
        // Qt keeps argc and argv for the application's lifetime.
        static char name[] = "ovConMan";
        static char* argv[] = {name, nullptr};
        static int argc = 1;
        // Never deleted: the window may be open up to the process's exit.
        new QApplication(argc, argv);
        // Without this, closing the phones window would end the Qt event loop.
        QApplication::setQuitOnLastWindowClosed(false);
        gallery::UseQtInPlatformLoop();
      }
    }
  }
  // The reason is filled only after a failure; a call that succeeds leaves *why_not untouched.
  if (!*started && why_not != nullptr) *why_not = reason;
  return *started;
}

}  // namespace conman_qt
