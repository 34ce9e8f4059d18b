// flcomm probe COMn: starts a comm server for the port as its caller, has
// it check for a phone and prints the connect string of the phone found.
#include <cstdio>
#include <string>
#include <vector>

#include "commctrl/comm_port_client.h"
#include "commctrl/comm_text.h"
#include "commctrl/flcomm_output.h"
#include "commctrl/flcomm_port_session.h"
#include "commctrl/flcomm_subcommands.h"
#include "commctrl/message_inbox.h"
#include "common/ovcomm_protocol.h"

namespace flcomm {
namespace {

void PrintProbeUsage(FILE* out) {
  std::fprintf(out,
               "Usage: flcomm probe COMn [--timeout SECONDS]\n\n"
               "Starts a comm server (ovCommX) for the port, lets it find the baud rate at\n"
               "which a phone answers and identify the phone, and prints the connect string:\n"
               "  port|manufacturer|model|IMEI|port kind|baud rate|phone type\n"
               "for example COM5|Sony Ericsson|K800i|351234567890123|4|921600|3\n"
               "Exit status 0 when a phone answered, 1 when none did or the probe failed.\n\n"
               "  --timeout SECONDS  longest wait for the check (default %d; a port without\n"
               "                     a phone takes every baud rate's time-out)\n",
               static_cast<int>(kDefaultTimeoutMs / 1000));
}

struct ProbeArgs {
  int32_t port = 0;
  int64_t timeout_ms = kDefaultTimeoutMs;
};

// 0 parsed, otherwise the exit code to leave with.
int ParseProbeArgs(const std::vector<std::string>& args, ProbeArgs* out) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      PrintProbeUsage(stdout);
      return -1;
    }
    if (args[i] == "--timeout" && i + 1 >= args.size()) {
      std::fprintf(stderr, "flcomm probe: --timeout needs a value (a number of seconds)\n");
      return 2;
    }
    if (args[i] == "--timeout") {
      const auto ms = commctrl::ParseSeconds(args[++i]);
      if (!ms) {
        std::fprintf(stderr,
                     "flcomm probe: --timeout needs a positive number of seconds, not \"%s\"\n",
                     args[i].c_str());
        return 2;
      }
      out->timeout_ms = *ms;
    } else if (out->port == 0 && commctrl::ParsePortName(args[i])) {
      out->port = *commctrl::ParsePortName(args[i]);
    } else {
      std::fprintf(stderr, "flcomm probe: unexpected argument \"%s\"\n\n", args[i].c_str());
      PrintProbeUsage(stderr);
      return 2;
    }
  }
  if (out->port == 0) {
    std::fprintf(stderr, "flcomm probe: which port? (for example: flcomm probe COM5)\n\n");
    PrintProbeUsage(stderr);
    return 2;
  }
  return 0;
}

}  // namespace

int Run_probe(const std::vector<std::string>& args) {
  ProbeArgs a;
  if (const int rc = ParseProbeArgs(args, &a); rc != 0) return rc < 0 ? 0 : rc;
  const std::string name = ovcomm::ComName(a.port);

  PortSession session;
  if (!OpenPortSession("probe", a.port, &session)) return 1;
  std::string connect;
  // A server this program started reports to it as its caller; one that
  // other programs use already is asked as an attached client.
  commctrl::CommPortClient client;
  int32_t checked = 0;
  if (session.started_here) {
    checked = session.server.CheckPhone(session.port_window, a.timeout_ms, &connect);
  } else {
    checked = client.Attach(session.port_window, kShortAnswerMs);
    if (checked == 0) checked = client.CheckPhone(a.timeout_ms, &connect);
  }
  Output out("probe");
  if (!connect.empty()) {
    // Said the moment it is known; the port is let go afterwards.
    // The fields are what the device said: keep control bytes off the terminal.
    for (char& c : connect) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    out.Write(connect + "\n");
  }
  ClosePortSession(&session, session.started_here ? nullptr : &client);

  if (!connect.empty()) return out.Finish() ? 0 : 1;
  if (checked == commctrl::kErrServerEnded || checked == commctrl::kErrPeerWindowClosed) {
    std::fprintf(stderr, "flcomm probe: %s while checking %s\n",
                 commctrl::TransferResultText(checked).c_str(), name.c_str());
  } else if (checked != 0) {
    std::fprintf(stderr,
                 "flcomm probe: no phone reported on %s within %lld s; the check was still running "
                 "(try a longer --timeout)\n",
                 name.c_str(), static_cast<long long>(a.timeout_ms / 1000));
  } else {
    std::fprintf(stderr,
                 "flcomm probe: no phone answered on %s. Check that the phone is switched on, "
                 "connected and unlocked, that it is a phone (modems are not reported), and that "
                 "no other program holds the port.\n",
                 name.c_str());
  }
  return 1;
}

}  // namespace flcomm
