#include "commserver/commx_main.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/debug.h"
#include "common/ovcomm_channel.h"
#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "commserver/comm_server.h"
#include "commserver/modcomm_link.h"
#include "commserver/state_space.h"
#include "platform/event_loop.h"
#include "platform/hardware_keys.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "platform/termination_signals.h"
#include "portdiscovery/com_subs.h"

namespace commx {

int CommXMain(const std::string& command_line) {
  // A session folder someone else could reach is never used: say why and end.
  if (platform::ConfigDir().empty() || platform::RuntimeDir().empty()) {
    std::fprintf(stderr, "ovCommX: %s\n", platform::SessionError().c_str());
    return 1;
  }
  const std::string no_room = NoRoomForState();
  if (!no_room.empty()) {
    std::fprintf(stderr, "ovCommX: %s\n", no_room.c_str());
    return 1;
  }
  // Serial data is exchanged one byte per character whatever the locale
  // (platform/unicode.h); the debug log starts first so that start-up is traced.
  common::InitDebug();
  ovcomm::SweepAbandonedChannels();  // mappings of servers and clients that were killed
  // Every text for the caller travels through the main channel: without room
  // for it the server could answer nobody, so it says why and ends. Held
  // from here on, so that it cannot be refused later.
  const std::unique_ptr<common::cMemMappedFile> main_channel = OpenChannel(ovcomm::kMainChannel);
  if (main_channel->CreateFile() == -4) {
    std::fprintf(stderr, "ovCommX: %s\n", main_channel->LastError().c_str());
    return 1;
  }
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
  // A normal exit: the exit handlers release the mappings, take the windows
  // out of the session's table and remove the message socket, as the
  // system does for a process that ends on Windows.
  env.exit_process = [](int code) {
    std::fflush(nullptr);
    std::exit(code);
  };
  env.all_windows_unloaded = [] { platform::QuitLoop(0); };
  env.delete_hwnd_slave = [] {
    common::DeleteRegValueOrKey(platform::registry::kCurrentUser, ovcomm::kCommServerKey,
                                "hWndSlave");
  };
  CommServer server(env);
  // Killed politely (SIGTERM, SIGINT, SIGHUP): end as at a quit, from the
  // loop, never from the signal handler.
  if (!platform::WatchTerminationSignals([&server](int signo) { server.EndOnSignal(signo); }))
    common::DebugOut(
        "termination signals cannot be watched; a kill leaves the ports to the system");
  if (server.Start(command_line, std::atoi(show.c_str()) != 0) == nullptr) {
    const int err = errno;
    if (err == ENOSPC) {
      std::fprintf(stderr,
                   "ovCommX: no space left for the session's window table %s/windows: the disk "
                   "is full; free some space and start again\n",
                   platform::RuntimeDir().c_str());
    } else {
      std::fprintf(stderr,
                   "ovCommX: the main window could not be created (%s); check that the "
                   "session's runtime folder (FERNLINK_HOME) is writable\n",
                   std::strerror(err));
    }
    return 1;
  }
  return platform::RunLoop();
}

}  // namespace commx
