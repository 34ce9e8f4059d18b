#include "commctrl/flcomm_port_session.h"

#include <cstdio>
#include <string>

#include "commctrl/comm_port_lookup.h"

namespace flcomm {
namespace {
constexpr int64_t kServerStartMs = 10000;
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
  if (session->port_window != 0) session->server.QuitPort(session->port_window, 1, kShortAnswerMs);
  session->server.Close(kServerExitMs);
}

}  // namespace flcomm
