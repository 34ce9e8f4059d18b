// flcomm send COMn CMD...: opens the port through a comm server as an
// attached client and prints the phone's answer to each command.
#include <cstdio>
#include <string>
#include <vector>

#include "commctrl/comm_port_client.h"
#include "commctrl/comm_text.h"
#include "commctrl/flcomm_port_session.h"
#include "commctrl/flcomm_subcommands.h"
#include "common/ovcomm_protocol.h"

namespace flcomm {
namespace {

void PrintSendUsage(FILE* out) {
  std::fprintf(out,
               "Usage: flcomm send COMn [--timeout SECONDS] [--raw] CMD...\n\n"
               "Starts a comm server (ovCommX) for the port, opens it as an attached client\n"
               "(the server finds the phone's baud rate first), sends each command in turn\n"
               "and prints the phone's answer as it arrives. A carriage return is added to\n"
               "each command. Example: flcomm send COM5 AT+CGMI AT+CGMM\n"
               "Exit status 0 when every command was answered, 1 otherwise.\n\n"
               "  --timeout SECONDS  longest wait for the port to open and for each answer\n"
               "                     (default %d)\n"
               "  --raw              print the answers byte for byte (echo, CR LF, blank lines)\n",
               static_cast<int>(kDefaultTimeoutMs / 1000));
}

struct SendArgs {
  int32_t port = 0;
  int64_t timeout_ms = kDefaultTimeoutMs;
  bool raw = false;
  std::vector<std::string> commands;
};

// 0 parsed, -1 help shown, otherwise the exit code to leave with.
int ParseSendArgs(const std::vector<std::string>& args, SendArgs* out) {
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_done && (arg == "--help" || arg == "-h")) {
      PrintSendUsage(stdout);
      return -1;
    } else if (!options_done && arg == "--raw") {
      out->raw = true;
    } else if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg == "--timeout" && i + 1 < args.size()) {
      const auto ms = commctrl::ParseSeconds(args[++i]);
      if (!ms) {
        std::fprintf(stderr,
                     "flcomm send: --timeout needs a positive number of seconds, not \"%s\"\n",
                     args[i].c_str());
        return 2;
      }
      out->timeout_ms = *ms;
    } else if (out->port == 0) {
      const auto port = commctrl::ParsePortName(arg);
      if (!port) {
        std::fprintf(stderr, "flcomm send: \"%s\" is not a port name (COMn)\n\n", arg.c_str());
        PrintSendUsage(stderr);
        return 2;
      }
      out->port = *port;
    } else if (!options_done && arg.size() > 1 && arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "flcomm send: unknown option \"%s\"\n\n", arg.c_str());
      PrintSendUsage(stderr);
      return 2;
    } else {
      out->commands.push_back(arg);
    }
  }
  if (out->port == 0 || out->commands.empty()) {
    std::fprintf(stderr,
                 "flcomm send: give a port and at least one command (for example: "
                 "flcomm send COM5 AT+CGMI)\n\n");
    PrintSendUsage(stderr);
    return 2;
  }
  return 0;
}

// Sends the commands in turn; false at the first that got no answer.
bool SendAll(commctrl::CommPortClient& client, const SendArgs& a) {
  for (const std::string& command : a.commands) {
    commctrl::Exchange e;
    const int32_t r = client.SendReceive(
        commctrl::CommandFromBytes(commctrl::WithCarriageReturn(command)), a.timeout_ms, &e);
    if (r != 0 || !e.answered()) {
      const int32_t failure = e.send_result != 0 ? e.send_result : e.receive_result;
      std::fprintf(stderr, "flcomm send: %s: %s\n", command.c_str(),
                   commctrl::TransferResultText(failure == -16 ? r : failure).c_str());
      return false;
    }
    const std::string bytes = commctrl::BytesFromAnswer(e.answer);
    const std::string shown = a.raw ? bytes : commctrl::AnswerLines(bytes);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fflush(stdout);
  }
  return true;
}

}  // namespace

int Run_send(const std::vector<std::string>& args) {
  SendArgs a;
  if (const int rc = ParseSendArgs(args, &a); rc != 0) return rc < 0 ? 0 : rc;
  const std::string name = ovcomm::ComName(a.port);

  PortSession session;
  if (!OpenPortSession("send", a.port, &session)) return 1;
  bool ok = false;
  commctrl::CommPortClient client;
  if (client.Attach(session.port_window, kShortAnswerMs) != 0) {
    std::fprintf(stderr, "flcomm send: the port window of %s did not answer\n", name.c_str());
  } else if (const int32_t opened = client.Open(a.timeout_ms); opened != 0) {
    std::fprintf(stderr, "flcomm send: %s\n", commctrl::OpenResultText(opened, name).c_str());
  } else {
    ok = SendAll(client, a);
  }
  client.Detach();
  ClosePortSession(&session);
  return ok ? 0 : 1;
}

}  // namespace flcomm
