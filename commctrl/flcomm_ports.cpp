// flcomm ports: the machine's serial ports as port discovery sees them, one
// line each: "COMn<TAB>kind<TAB>device name", the kind being the comm
// server's port-kind rule (serial, infrared, usb, bluetooth).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "commctrl/flcomm_output.h"
#include "commctrl/flcomm_subcommands.h"
#include "platform/hardware_keys.h"
#include "portdiscovery/com_subs.h"
#include "portdiscovery/ports.h"

namespace flcomm {
namespace {

void PrintPortsUsage(FILE* out) {
  std::fprintf(out,
               "Usage: flcomm ports [--no-refresh] [--sysfs DIR] [--consoles FILE]\n\n"
               "Brings the registry's hardware keys up to date with the machine's serial\n"
               "devices, then lists every port that may be probed, one per line:\n"
               "  COMn<TAB>kind<TAB>device name\n"
               "kind is serial, infrared, usb or bluetooth.\n\n"
               "  --no-refresh      list the registry as it is\n"
               "  --sysfs DIR       read devices below DIR instead of /sys\n"
               "  --consoles FILE   console list instead of /proc/consoles\n");
}

// "" when `path` is a folder (`folder`) or a readable file; else what is wrong.
std::string PathProblem(const std::string& path, bool folder) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder. The returned text is
  // strerror's, such as "No such file or directory".
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (folder && !S_ISDIR(st.st_mode)) return "not a folder";
  if (!folder && S_ISDIR(st.st_mode)) return "a folder, not a file";
  // Read access is checked for folders too, so an unreadable --sysfs folder is refused before any
  // refresh.
  if (access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  return "";
}

const char* KindWord(ovcomm::PortKind kind) {
  switch (kind) {
    case ovcomm::PortKind::kSerial:
      return "serial";
    case ovcomm::PortKind::kInfrared:
      return "infrared";
    case ovcomm::PortKind::kBluetooth:
      return "bluetooth";
    // Any kind other than these three is printed as usb.
    default:
      return "usb";
  }
}

}  // namespace

// Exits with 2 for a bad argument, with 1 when the refresh or standard output failed, and with 0
// otherwise. A failed refresh still lists the registry as it stands.
int Run_ports(const std::vector<std::string>& args) {
  bool refresh = true;
  std::string sysfs = "/sys", consoles = "/proc/consoles";
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      PrintPortsUsage(stdout);
      return 0;
    } else if (args[i] == "--no-refresh") {
      refresh = false;
    } else if (args[i] == "--sysfs" || args[i] == "--consoles") {
      // The option was the last argument, so it has no value.
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "flcomm ports: %s needs a value (%s)\n", args[i].c_str(),
                     args[i] == "--sysfs" ? "a folder" : "a file");
        return 2;
      }
      const bool folder = args[i] == "--sysfs";
      // i moves onto the value here, so the loop goes on after it, and args[i - 1] below is the
      // option's own name.
      const std::string& path = args[++i];
      if (const std::string problem = PathProblem(path, folder); !problem.empty()) {
        std::fprintf(stderr, "flcomm ports: %s %s: %s\n", args[i - 1].c_str(), path.c_str(),
                     problem.c_str());
        return 2;
      }
      (folder ? sysfs : consoles) = path;
    } else {
      std::fprintf(stderr, "flcomm ports: unexpected argument \"%s\"\n\n", args[i].c_str());
      PrintPortsUsage(stderr);
      return 2;
    }
  }
  int status = 0;
  if (refresh) {
    const platform::HardwareKeysResult r = platform::RefreshHardwareKeys(sysfs, consoles);
    if (r.error != 0) {
      std::fprintf(stderr, "flcomm ports: %s\n", r.message.c_str());
      // The failure is remembered in status, but the listing goes on.
      status = 1;
    }
  }
  // Ports that may be probed (unallowed ones left out), Bluetooth included.
  portdiscovery::PortArray numbers, kinds;
  portdiscovery::GetSerialCommPorts(numbers, kinds, true, false);
  std::map<int32_t, std::string> ports;
  for (int32_t n : numbers) {
    // Non-positive numbers and duplicates are skipped. The map orders ports by number, so COM2
    // comes before COM10.
    if (n <= 0 || ports.count(n)) continue;
    ports[n] = ovcomm::ComName(n);
  }
  Output out("ports");
  for (const auto& [n, port] : ports) {
    // The COMn name is the key for both lookups, kind and device.
    out.Write(port + "\t" + KindWord(portdiscovery::GetComPortKind(port)) + "\t" +
              portdiscovery::GetComPortDevice(port) + "\n");
  }
  // A write failure gives 1 whatever the refresh gave; otherwise the refresh's status is the
  // result.
  return out.Finish() ? status : 1;
}

}  // namespace flcomm
