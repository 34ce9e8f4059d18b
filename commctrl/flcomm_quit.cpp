// flcomm quit: ends the running connection manager (message 1410) and
// waits for it to go. Starts none when none runs.
#include <cstdio>
#include <string>
#include <vector>

#include "commctrl/flcomm_subcommands.h"
#include "commctrl/manager_link.h"
#include "common/ovcomm_protocol.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "platform/window.h"

namespace flcomm {
namespace {
constexpr int64_t kQuitWaitMs = 10000;
}  // namespace

int Run_quit(const std::vector<std::string>& args) {
  if (!args.empty()) {
    const bool help = args[0] == "--help" || args[0] == "-h";
    std::fprintf(help ? stdout : stderr,
                 "Usage: flcomm quit\n\n"
                 "Ends the running connection manager (ovConMan) and waits up to %d s for\n"
                 "it to go. Its comm servers end by their own rules. Nothing is started\n"
                 "when no manager runs.\n",
                 static_cast<int>(kQuitWaitMs / 1000));
    return help ? 0 : 2;
  }
  const platform::HWND manager = commctrl::FindManagerWindow();
  if (manager == 0) {
    std::printf("flcomm quit: no connection manager runs\n");
    return 0;
  }
  // Ended means its process is gone, not only its window. The process is
  // asked before the quit is posted: a manager quick to go takes its window
  // (and with it the way to its process) along.
  const int32_t pid = platform::GetWindowProcessId(manager);
  if (!platform::PostMessage(manager, ovcomm::WM_ovCommQuit, 0,
                             ovcomm::ToLParam(ovcomm::QuitMode::kRestartCountdown))) {
    std::fprintf(stderr, "flcomm quit: the connection manager's window cannot be reached\n");
    return 1;
  }
  const auto ended = [manager, pid] {
    return !platform::IsWindow(manager) && (pid == 0 || !platform::process::IsAlive(pid));
  };
  if (!platform::PumpUntil(ended, kQuitWaitMs)) {
    std::fprintf(stderr, "flcomm quit: the connection manager did not end within %d s\n",
                 static_cast<int>(kQuitWaitMs / 1000));
    return 1;
  }
  std::printf("flcomm quit: the connection manager ended\n");
  return 0;
}

}  // namespace flcomm
