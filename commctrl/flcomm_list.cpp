// flcomm list: the connection manager's phone table, one DeviceString a
// line (or a JSON array with --json). Starts the manager when none runs.
#include <cstdio>
#include <string>
#include <vector>

#include "commctrl/comm_control.h"
#include "commctrl/flcomm_manager.h"
#include "commctrl/flcomm_output.h"
#include "commctrl/flcomm_subcommands.h"

namespace flcomm {
namespace {

void PrintListUsage(FILE* out) {
  std::fprintf(out,
               "Usage: flcomm list [--json]\n\n"
               "Prints the connection manager's phone table, one line per port or device:\n"
               "  COMn|manufacturer|model|IMEI or Bluetooth address|flags|baud rate|phone type\n"
               "flags: the link kind in the low byte (1 serial, 2 infrared, 4 USB,\n"
               "8 Bluetooth), 0x400 not paired, 0x1000 in range only, 0x2000 no port.\n"
               "Starts the connection manager (ovConMan) when none runs; a manager that\n"
               "has just started has not found its phones yet.\n\n"
               "  --json   a JSON array of objects (port, manufacturer, model, id, flags,\n"
               "           baudrate, phone_type)\n");
}

}  // namespace

// Exits with 0 after printing, 1 when attaching or standard output fails, and 2 for any argument
// other than --json, --help or -h. Help wins wherever it stands: "--json -h" prints the usage and
// exits 0. --json may be given more than once.
int Run_list(const std::vector<std::string>& args) {
  bool json = false;
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      PrintListUsage(stdout);
      return 0;
    }
    if (arg != "--json") {
      std::fprintf(stderr, "flcomm list: unknown argument \"%s\"\n\n", arg.c_str());
      PrintListUsage(stderr);
      return 2;
    }
    json = true;
  }
  commctrl::CommControl control(ManagerClientOptions("list"));
  // AttachToManager has already said on standard error what failed, so only the exit status is
  // left to give.
  if (!AttachToManager("list", &control)) return 1;
  // The detach is confirmed after the whole table the attach brought.
  control.StopClient();
  Output out("list");
  // Each line is one DeviceString of the table; an empty table prints nothing in plain mode.
  const std::vector<std::string> lines = control.phones().Lines();
  if (json) {
    std::string text = "[";
    for (size_t i = 0; i < lines.size(); ++i) {
      // Each object goes on its own line, indented by two spaces, with the comma opening the next
      // line. Two devices give "[\n  {..},\n  {..}\n]\n"; no device gives "[]\n".
      text += (i == 0 ? "\n  " : ",\n  ") + DeviceJson(lines[i]);
    }
    out.Write(text + (lines.empty() ? "]\n" : "\n]\n"));
  } else {
    for (const std::string& line : lines) out.Write(line + "\n");
  }
  // Any failed write makes the exit status 1, even when part of the table was already printed.
  return out.Finish() ? 0 : 1;
}

}  // namespace flcomm
