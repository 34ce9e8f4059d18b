// What flcomm probe and flcomm send share: checking that the port exists,
// finding the comm server that already serves it (or starting one, as its
// caller), and leaving it at the end: the last program of the session that
// uses the port lets the port and the server go at once, any other leaves
// them to the programs still at work.
#pragma once

#include <cstdint>

#include "commctrl/comm_port_client.h"
#include "commctrl/comm_server_caller.h"
#include "commctrl/port_sharing.h"
#include "platform/window.h"

namespace flcomm {

constexpr int64_t kDefaultTimeoutMs = 90000;
constexpr int64_t kShortAnswerMs = 5000;

struct PortSession {
  commctrl::CommServerCaller server;  // when this program started the server
  bool started_here = false;
  platform::HWND port_window = 0;
  commctrl::PortUse use;
};

// Prints what failed as "flcomm <command>: ..." and returns false; nothing
// is left running then.
bool OpenPortSession(const char* command, int32_t port, PortSession* session);
// Leaves the port. `client` (may be null) is this program's attached client;
// it is detached. When no other program uses the port any more, the port is
// closed and the server ended before this returns, so that the next program
// can open the port at once.
void ClosePortSession(PortSession* session, commctrl::CommPortClient* client);

}  // namespace flcomm
