#include "commserver/commx_main.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/debug.h"
#include "common/ovcomm_channel.h"
#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "commserver/comm_server.h"
#include "commserver/modcomm_link.h"
#include "platform/event_loop.h"
#include "platform/hardware_keys.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "portdiscovery/com_subs.h"

namespace commx {

int CommXMain(const std::string& command_line) {
  // A session folder someone else could reach is never used: say why and end.
  if (platform::ConfigDir().empty() || platform::RuntimeDir().empty()) {
    std::fprintf(stderr, "ovCommX: %s\n", platform::SessionError().c_str());
    return 1;
  }
  // Serial data is exchanged one byte per character whatever the locale
  // (platform/unicode.h); the debug log starts first so that start-up is traced.
  common::InitDebug();
  ovcomm::SweepAbandonedChannels();  // mappings of servers and clients that were killed
  // The port-kind rule reads the hardware keys: bring them in line with the
  // machine's devices before the first port is classified.
  const platform::HardwareKeysResult keys = platform::RefreshHardwareKeys();
  if (keys.error != 0) common::DebugOut("hardware keys: " + keys.message);
  const std::string show =
      common::ReadRegValue(platform::registry::kCurrentUser, ovcomm::kCommServerKey, "Show");

  ModcommLink link;
  ServerEnv env;
  env.serial = &link;
  env.port_kind = [](const std::string& port) { return portdiscovery::GetComPortKind(port); };
  env.exit_process = [](int code) { _exit(code); };
  env.all_windows_unloaded = [] { platform::QuitLoop(0); };
  env.delete_hwnd_slave = [] {
    common::DeleteRegValueOrKey(platform::registry::kCurrentUser, ovcomm::kCommServerKey,
                                "hWndSlave");
  };
  CommServer server(env);
  if (server.Start(command_line, std::atoi(show.c_str()) != 0) == nullptr) {
    std::fprintf(stderr,
                 "ovCommX: the main window could not be created; check that the session's "
                 "runtime folder (FERNLINK_HOME) is writable\n");
    return 1;
  }
  return platform::RunLoop();
}

}  // namespace commx
