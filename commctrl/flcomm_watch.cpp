// flcomm watch: every message the connection manager sends its clients, as
// it arrives, until SIGINT or SIGTERM (which end it with a detach).
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "commctrl/comm_control.h"
#include "commctrl/flcomm_manager.h"
#include "commctrl/flcomm_output.h"
#include "commctrl/flcomm_subcommands.h"
#include "common/ovcomm_protocol.h"
#include "platform/event_loop.h"
#include "platform/window.h"

namespace flcomm {
namespace {

// How often the loop looks at the stop flag and the manager's window.
constexpr int64_t kLookMs = 200;

// Set only by OnStopSignal and read by the loop in Run_watch; volatile sig_atomic_t lets the
// handler's write be seen by that loop.
volatile std::sig_atomic_t g_stop = 0;
void OnStopSignal(int) { g_stop = 1; }

void PrintWatchUsage(FILE* out) {
  std::fprintf(out,
               "Usage: flcomm watch [--json]\n\n"
               "Attaches to the connection manager (starting it when none runs) and prints\n"
               "every message it sends, as it arrives, one line each:\n"
               "  attached                  the manager took this client; its table follows\n"
               "  known <device>            a phone or device without live port (1474)\n"
               "  connected <device>        a phone answers on its port (1475)\n"
               "  disconnected <device>     a phone is gone (1476)\n"
               "  pairing <result>          a pairing request's outcome (1478, 1479)\n"
               "<device> is COMn|manufacturer|model|id|flags[|baud rate|phone type].\n"
               "Runs until interrupted (Ctrl+C, SIGTERM), then detaches.\n\n"
               "  --json   one JSON object a line: {\"event\":...,\"message\":n,\n"
               "           \"device\":{...}} or {...,\"result\":n}\n");
}

// Every message outside the five listed, whatever its number, maps to "pairing".
const char* EventWord(uint32_t msg) {
  switch (msg) {
    case ovcomm::WM_ovCommAttachCfm:
      return "attached";
    case ovcomm::WM_ovCommDetachCfm:
      return "detached";
    case ovcomm::WM_ovCommDeviceKnownInd:
      return "known";
    case ovcomm::WM_ovCommConnectInd:
      return "connected";
    case ovcomm::WM_ovCommDisconnectInd:
      return "disconnected";
    default:
      return "pairing";
  }
}

// A message with text is a device record and prints its text; "pairing" without text prints lparam
// as its result; any other message prints its word alone. For example, a connect indication with
// text "COM5|…" gives "connected COM5|…", and in JSON {"event":"connected","message":<its
// number>,"device":…}.
std::string Line(const commctrl::Indication& i, bool json) {
  const bool device = !i.text.empty();
  const std::string word = EventWord(i.msg);
  if (!json) {
    if (device) return word + " " + i.text + "\n";
    if (word == "pairing") return word + " " + std::to_string(i.lparam) + "\n";
    return word + "\n";
  }
  std::string line = "{\"event\":" + JsonString(word) + ",\"message\":" + std::to_string(i.msg);
  if (device) {
    line += ",\"device\":" + DeviceJson(i.text);
  } else if (word == "pairing") {
    line += ",\"result\":" + std::to_string(i.lparam);
  }
  return line + "}\n";
}

// Installed before the client attaches, so from then on SIGINT and SIGTERM only set g_stop, and
// the loop ends through StopClient instead of the default signal action ending the process.
void CatchStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a wait in the loop ends at once
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

// Arguments are read left to right: a help flag returns 0 once it is reached, an unknown argument
// met before it returns 2, and "--json" may appear any number of times.
int Run_watch(const std::vector<std::string>& args) {
  bool json = false;
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      PrintWatchUsage(stdout);
      return 0;
    }
    if (arg != "--json") {
      std::fprintf(stderr, "flcomm watch: unknown argument \"%s\"\n\n", arg.c_str());
      PrintWatchUsage(stderr);
      return 2;
    }
    json = true;
  }
  CatchStopSignals();
  Output out("watch");
  commctrl::CommControl control(ManagerClientOptions("watch"));
  // Set before attaching so the attach confirmation and the table that follows it are printed as
  // well.
  control.OnIndication = [&](const commctrl::Indication& i) { out.Write(Line(i, json)); };
  if (!AttachToManager("watch", &control)) return 1;
  int rc = 0;
  // The loop ends when a stop signal arrives, when out no longer reports ok, or when the manager's
  // window is gone.
  while (!g_stop && out.ok()) {
    platform::PumpFor(kLookMs);
    // A vanished manager window ends the watch with exit code 1.
    if (!platform::IsWindow(control.manager_window())) {
      platform::Pump();  // what it sent before it went
      std::fprintf(stderr, "flcomm watch: the connection manager ended\n");
      rc = 1;
      break;
    }
  }
  // Runs on every path past the attach, including a signal and an ended manager.
  control.StopClient();
  if (!out.ok()) return 1;
  // Exit code 1 when writing or Finish failed; otherwise rc, which is 0 after a signal and 1 after
  // the manager ended.
  return out.Finish() ? rc : 1;
}

}  // namespace flcomm
