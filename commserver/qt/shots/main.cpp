// status_window_shots: the status window of a port during a real probe of a
// simulated phone (flphonesim, profile k800i) and after it, as PNG files.
// Usage: status_window_shots OUT-DIR (writes status-window-probing.png and
// status-window-idle.png). Runs in a private FERNLINK_HOME; draws on the Qt
// platform the environment names (the script uses offscreen).
#include <QApplication>
#include <QDir>
#include <QImage>
#include <cstdio>
#include <string>

#include "common/ovcomm_protocol.h"
#include "commserver/comm_server.h"
#include "commserver/modcomm_link.h"
#include "commserver/qt/status_window_view.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "platform/qt/gui_start.h"
#include "portdiscovery/com_subs.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

commx::StatusWindow* ShownStatusWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* window = qobject_cast<commx::StatusWindow*>(w);
    if (window != nullptr && window->isVisible()) return window;
  }
  return nullptr;
}

bool Save(QWidget* window, const QString& path) {
  const bool ok = window->grab().toImage().save(path);
  std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "wrote" : "cannot write",
               path.toLocal8Bit().constData());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: status_window_shots OUT-DIR\n");
    return 2;
  }
  const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(out);
  if (!std::getenv("FL_BIN_DIR"))
    setenv("FL_BIN_DIR", platform::process::ExecutableDir().c_str(), 1);
  fltest::TempHome home;
  phonesim::SimProcess phone;
  std::string error;
  // A small delay per answer, so that the probe lasts long enough to be seen.
  if (!phone.Start(fltest::BinDir() + "/flphonesim", {"--profile", "k800i", "--delay", "20"},
                   &error)) {
    std::fprintf(stderr, "flphonesim: %s\n", error.c_str());
    return 1;
  }
  commx::UseStatusWindowViews("status_window_shots");
  commx::ModcommLink link;
  commx::ServerEnv env;
  env.serial = &link;
  env.port_kind = [](const std::string& port) { return portdiscovery::GetComPortKind(port); };
  commx::CommServer server(env);
  if (server.Start("1", false) == nullptr) {
    std::fprintf(stderr, "the server's main window could not be created\n");
    return 1;
  }
  commx::covCommx* obj = server.CreatePortObject();
  obj->SetComPort(phone.com());
  // Kept by the server until it ends, also when its port object goes.
  commx::FormCommX* form = obj->Window();
  form->ShowWindows(true);
  std::string why_not;
  if (!platform::StartGui("status_window_shots", &why_not)) {
    std::fprintf(stderr, "nothing can be drawn: %s\n", why_not.c_str());
    return 1;
  }
  platform::Pump();
  commx::StatusWindow* window = ShownStatusWindow();
  if (window == nullptr) {
    std::fprintf(stderr, "no status window was drawn\n");
    return 1;
  }
  // Mid-probe: the third time the state lamp turns blue (an answer coming),
  // once the log has some lines.
  int answers = 0;
  bool probing_saved = false;
  QObject::connect(window, &commx::StatusWindow::lampShown, [&](int lamp, uint colour) {
    if (lamp != static_cast<int>(commx::Lamp::kState) ||
        colour != commx::StateColour(commx::ComState::kReceiving) || probing_saved)
      return;
    if (++answers == 3) probing_saved = Save(window, out + "/status-window-probing.png");
  });
  server.caller_hwnd = form->hwnd();  // someone alive to tell
  // The first check runs from the window's TimerInit, as in the program.
  obj->SetScanCount(1);
  obj->ArmFirstCheck();
  const bool identified =
      platform::PumpUntil([&] { return form->Caption().find('[') != std::string::npos; }, 30000);
  platform::PumpFor(300);
  if (!identified) {
    std::fprintf(stderr, "the simulated phone was not identified\n");
    return 1;
  }
  const bool idle_saved = Save(window, out + "/status-window-idle.png");
  server.UnloadAll();
  return probing_saved && idle_saved ? 0 : 1;
}
