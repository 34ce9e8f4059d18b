// flcomm show: has the connection manager show its phones window, starting
// the manager when none runs.
#include <cstdio>
#include <string>
#include <vector>

#include "commctrl/comm_control.h"
#include "commctrl/flcomm_manager.h"
#include "commctrl/flcomm_subcommands.h"

namespace flcomm {

int Run_show(const std::vector<std::string>& args) {
  if (!args.empty()) {
    const bool help = args[0] == "--help" || args[0] == "-h";
    std::fprintf(help ? stdout : stderr,
                 "Usage: flcomm show\n\n"
                 "Has the connection manager (ovConMan) show its phones window; starts the\n"
                 "manager when none runs.\n");
    return help ? 0 : 2;
  }
  commctrl::CommControl control(ManagerClientOptions("show"));
  if (control.ShowConnections() != commctrl::CommResult::kOk) {
    std::fprintf(stderr, "flcomm show: %s\n", control.last_error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace flcomm
