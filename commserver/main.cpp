// ovCommX: the comm server. Usage: ovCommX [caller-window [COMn count]...]
#include <cstdio>
#include <cstring>
#include <string>

#include "commserver/commx_main.h"
#ifdef FL_STATUS_WINDOWS
#include <dlfcn.h>

#include <cstdlib>
#include <memory>

#include "common/debug.h"
#include "commserver/form_commx.h"
#include "commserver/qt/views_plugin.h"
#include "platform/process.h"
#endif

namespace {

// Printed only when the first argument is --help or -h.
void PrintUsage() {
  std::printf(
      "Usage: ovCommX [CALLER-WINDOW [COMn SCAN-COUNT]...]\n"
      "       ovCommX 1\n"
      "The Fernlink comm server: owns serial ports for other programs, finds the\n"
      "baud rate at which a phone answers, identifies it and runs the AT commands\n"
      "that client windows post to it. It is started by the connection manager or\n"
      "by flcomm; a person rarely starts it by hand.\n\n"
      "  CALLER-WINDOW   window handle (decimal) told of the server's start (message\n"
      "                  1364) and of every phone found or lost\n"
      "  COMn SCAN-COUNT a port to open at start, and how many connection checks to\n"
      "                  run on it (0: none until asked)\n"
      "  1               stay up without a caller until asked to quit\n\n"
      "The server ends by itself once no port is busy and neither its caller nor\n"
      "any attached client window is alive. SIGTERM, SIGINT and SIGHUP end it at\n"
      "once, with its ports closed and their settings restored. Settings: flreg query\n"
      "'HKCU\\Software\\Orvale\\CommServer'. State: $FERNLINK_HOME.\n");
}

#ifdef FL_STATUS_WINDOWS
// Qt could draw only with a display, or on a platform that needs none.
bool DisplayMayExist(std::string* why_not) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // Any non-empty QT_QPA_PLATFORM counts as able to draw, even without DISPLAY.
  if (platform != nullptr && *platform != '\0') return true;
  const char* display = std::getenv("DISPLAY");
  if (display != nullptr && *display != '\0') return true;
  *why_not = "no DISPLAY is set";
  return false;
}

// The view plugin, beside the program (build tree) or in lib/fernlink of the
// install prefix; loaded at the first call, null when it cannot be.
StatusWindowViewEntry ViewPlugin() {
  // The function-local static makes the lookup run once. Later calls return the same entry, or
  // null after a failure, without trying again.
  static const StatusWindowViewEntry entry = []() -> StatusWindowViewEntry {
    const std::string dir = platform::process::ExecutableDir();
    std::string errors;
    for (const std::string& path :
         {dir + "/libovcommx_views.so", dir + "/../lib/fernlink/libovcommx_views.so"}) {
      void* plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (plugin == nullptr) {
        const char* error = dlerror();
        // Collects each failure, separated by "; ". The path stands in for the message when
        // dlerror gives nothing.
        errors += std::string(errors.empty() ? "" : "; ") + (error != nullptr ? error : path);
        continue;
      }
      if (void* symbol = dlsym(plugin, kStatusWindowViewSymbol))
        return reinterpret_cast<StatusWindowViewEntry>(symbol);
      // The missing symbol is noted and the next path is tried.
      errors += "; " + path + " has no " + kStatusWindowViewSymbol;
    }
    common::DebugOut("status windows are not drawn: the view plugin cannot be loaded (" + errors +
                     "); reinstall Fernlink");
    return nullptr;
  }();
  return entry;
}

// Shown windows are drawn when a display answers; a headless process never
// loads Qt.
void UseStatusWindowViews() {
  // The maker runs for each form and returns an empty pointer when no view can be made.
  commx::FormCommX::SetViewMaker([](commx::FormCommX& form) {
    std::unique_ptr<commx::FormCommXView> view;
    std::string why_not;
    if (!DisplayMayExist(&why_not)) {
      // The static flag limits the no-display message to one per process, while the check itself
      // runs on every call.
      static bool told = false;
      if (!told) common::DebugOut("status windows are not drawn: " + why_not);
      told = true;
    } else if (const StatusWindowViewEntry make = ViewPlugin()) {
      // The entry gets the form and the program name, and the returned pointer takes ownership of
      // what it makes.
      view.reset(make(&form, "ovCommX"));
    }
    return view;
  });
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintUsage();
    return 0;
  }
  std::string line;
  // Arguments are joined with single spaces into one string for CommXMain, so "COM3 5" reaches it
  // as given.
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
#ifdef FL_STATUS_WINDOWS
  UseStatusWindowViews();
#endif
  // Without FL_STATUS_WINDOWS no view maker is set before the server starts.
  return commx::CommXMain(line);
}
