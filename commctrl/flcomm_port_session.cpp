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
  std::string error;
  if (session->server.Start(kServerStartMs, &error) != 0) {
    std::fprintf(stderr, "flcomm %s: %s\n", command, error.c_str());
    return false;
  }
  const int32_t added = session->server.AddPort(port, 0, kShortAnswerMs, &session->port_window);
  if (added == commctrl::kErrServerEnded) {
    std::fprintf(stderr, "flcomm %s: %s\n", command, commctrl::kServerEndedText);
    session->port_window = 0;
    session->server.Close(0);
    return false;
  }
  if (added != 0) {
    std::fprintf(stderr, "flcomm %s: the comm server did not take COM%d (result %d)\n", command,
                 static_cast<int>(port), static_cast<int>(added));
    session->port_window = 0;
    session->server.Close(kServerExitMs);
    return false;
  }
  return true;
}

void ClosePortSession(PortSession* session) {
  session->server.Release(session->port_window, kShortAnswerMs, kServerExitMs);
  session->port_window = 0;
}

}  // namespace flcomm
