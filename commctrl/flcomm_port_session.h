// What flcomm probe and flcomm send share: checking that the port exists,
// starting a comm server as its caller and getting the port's window, and
// letting the server go again at the end.
#pragma once

#include <cstdint>

#include "commctrl/comm_server_caller.h"
#include "platform/window.h"

namespace flcomm {

constexpr int64_t kDefaultTimeoutMs = 90000;
constexpr int64_t kShortAnswerMs = 5000;

struct PortSession {
  commctrl::CommServerCaller server;
  platform::HWND port_window = 0;
};

// Prints what failed as "flcomm <command>: ..." and returns false; the
// server is already let go then.
bool OpenPortSession(const char* command, int32_t port, PortSession* session);
// Closes the port and ends the server at once (when it still runs), so that
// the next program can open the port as soon as flcomm returns.
void ClosePortSession(PortSession* session);

}  // namespace flcomm
