#include "commctrl/flcomm_port_session.h"

#include <cstdio>
#include <string>

#include "commctrl/comm_port_lookup.h"
#include "commctrl/comm_text.h"

namespace flcomm {
namespace {
constexpr int64_t kServerStartMs = 10000;
// A server left to its watchdog ends within 2.5 s of the caller window.
constexpr int64_t kServerExitMs = 6000;
// Longest wait for another program that is starting or ending a server.
constexpr int64_t kSessionLockMs = 30000;

// Starts a server as its caller and has it take the port.
bool StartServer(const char* command, int32_t port, PortSession* session) {
  std::string error;
  if (session->server.Start(kServerStartMs, &error) != 0) {
    std::fprintf(stderr, "flcomm %s: %s\n", command, error.c_str());
    return false;
  }
  const int32_t added = session->server.AddPort(port, 0, kShortAnswerMs, &session->port_window);
  if (added == 0) {
    session->started_here = true;
    return true;
  }
  if (added == commctrl::kErrServerEnded) {
    std::fprintf(stderr, "flcomm %s: %s\n", command, commctrl::kServerEndedText);
    session->server.Close(0);
  } else {
    std::fprintf(stderr, "flcomm %s: the comm server did not take COM%d (result %d)\n", command,
                 static_cast<int>(port), static_cast<int>(added));
    session->server.Close(kServerExitMs);
  }
  session->port_window = 0;
  return false;
}

}  // namespace

bool OpenPortSession(const char* command, int32_t port, PortSession* session) {
  std::string message;
  if (!commctrl::RefreshPortList(&message)) {
    std::fprintf(stderr, "flcomm %s: %s\n", command, message.c_str());
  }
  if (const std::string problem = commctrl::PortProblem(port); !problem.empty()) {
    std::fprintf(stderr, "flcomm %s: %s\n", command, problem.c_str());
    return false;
  }
  // Find or start, and record the use, while no other program of the
  // session does the same: two programs must not both start a server.
  commctrl::SessionLock lock;
  if (!lock.Acquire(kSessionLockMs, &message)) {
    std::fprintf(stderr, "flcomm %s: %s\n", command, message.c_str());
    return false;
  }
  session->port_window = commctrl::FindPortWindow(port);
  if (session->port_window == 0 && !StartServer(command, port, session)) return false;
  if (!session->use.Begin(port, &message)) {
    std::fprintf(stderr, "flcomm %s: %s\n", command, message.c_str());
    if (session->started_here) session->server.Release(session->port_window, kShortAnswerMs, 0);
    session->port_window = 0;
    return false;
  }
  return true;
}

void ClosePortSession(PortSession* session, commctrl::CommPortClient* client) {
  commctrl::SessionLock lock;
  std::string error;
  // Without the lock another program may be about to use the port: leave
  // the server to its own countdowns then.
  const bool last = lock.Acquire(kSessionLockMs, &error) && session->use.EndAsLastUser();
  session->use.End();
  const bool attached = client != nullptr && client->port_window() != 0;
  if (last && session->started_here) {
    if (attached) client->Detach();
    session->server.Release(session->port_window, kShortAnswerMs, kServerExitMs);
  } else if (last && attached) {
    client->EndServer(kShortAnswerMs);
  } else {
    if (attached) client->Detach();
    // The caller window goes; the server goes on for the others and ends by
    // itself when nobody is left.
    if (session->started_here) session->server.Close(0);
  }
  session->port_window = 0;
}

}  // namespace flcomm
