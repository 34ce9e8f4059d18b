#include "platform/qt/gui_start.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QByteArray>
#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/qt/qt_event_loop.h"

namespace platform {
namespace {

std::optional<bool> g_started;
std::string g_why_not;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Connects to the X display; the connection, or null with the reason in
// *why_not. A server with no client left resets itself, so the caller holds
// this connection until Qt has its own.
xcb_connection_t* ConnectX(const std::string& display, std::string* why_not) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  const int error = xcb_connection_has_error(c);
  if (error == 0) return c;
  xcb_disconnect(c);
  if (why_not != nullptr)
    *why_not = "the X display " + display + " does not answer (xcb error " + std::to_string(error) +
               "); windows stay hidden";
  return nullptr;
}

struct XConnectionCloser {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XConnection = std::unique_ptr<xcb_connection_t, XConnectionCloser>;

// As DisplayReachable; *held keeps the X connection that answered.
bool Reachable(std::string* why_not, XConnection* held) {
  const std::string platform = Env("QT_QPA_PLATFORM");
  if (platform == "offscreen" || platform == "minimal") return true;
  if (!platform.empty() && platform != "xcb") {
    if (why_not != nullptr)
      *why_not = "the Qt platform \"" + platform +
                 "\" is not supported; unset QT_QPA_PLATFORM to use the X display";
    return false;
  }
  const std::string display = Env("DISPLAY");
  if (display.empty()) {
    if (why_not != nullptr) *why_not = "no DISPLAY is set; windows stay hidden";
    return false;
  }
  XConnection c(ConnectX(display, why_not));
  if (!c) return false;
  if (held != nullptr) *held = std::move(c);
  return true;
}

}  // namespace

bool DisplayReachable(std::string* why_not) { return Reachable(why_not, nullptr); }

bool StartGui(const std::string& program, std::string* why_not) {
  if (!g_started.has_value()) {
    XConnection probe;
    g_started = Reachable(&g_why_not, &probe);
    if (*g_started) {
      // Qt keeps argc and argv for the application's lifetime.
      static std::string name = program;
      static std::string platform_switch = "-platform";
      static std::string platform_name = "xcb";
      static char* argv[] = {name.data(), platform_switch.data(), platform_name.data(), nullptr};
      // Without QT_QPA_PLATFORM Qt might try another plugin first; the
      // display that answered is an X display.
      static int argc = Env("QT_QPA_PLATFORM").empty() ? 3 : 1;
      // Never deleted: windows may outlive any owner that could delete it,
      // up to the process's exit.
      static QApplication* const application = new QApplication(argc, argv);
      (void)application;
      QApplication::setQuitOnLastWindowClosed(false);
      UseQtEventLoop();
    }
  }
  if (!*g_started && why_not != nullptr) *why_not = g_why_not;
  return *g_started;
}

bool GuiStarted() { return g_started.value_or(false); }

}  // namespace platform
