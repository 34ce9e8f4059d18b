/*
 * Checks a port number against the session's registered serial devices. PortDevicePath reads the
 * path registered under the port's COM name. PortProblem turns a missing entry, or a device file
 * that has gone, into a message for the user.
 */
#include "commctrl/comm_port_lookup.h"

#include <unistd.h>

#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "platform/hardware_keys.h"

namespace commctrl {

bool RefreshPortList(std::string* message) {
  const platform::HardwareKeysResult r = platform::RefreshHardwareKeys();
  // message may be null; it is written only on failure.
  if (r.error != 0 && message) *message = r.message;
  return r.error == 0;
}

std::string PortDevicePath(int32_t port) {
  return common::ReadRegValue(common::kHkeyLocalMachine, platform::kComNameArbiterKey,
                              ovcomm::ComName(port));
}

std::string PortProblem(int32_t port) {
  const std::string name = ovcomm::ComName(port);
  const std::string path = PortDevicePath(port);
  if (path.empty()) {
    return name +
           " does not exist: no serial device is registered under that name "
           "(\"flcomm ports\" lists the ports there are)";
  }
  // A registered path whose file no longer exists is reported apart from a name that was never
  // registered.
  if (access(path.c_str(), F_OK) != 0) {
    return name + " does not exist any more: its device " + path +
           " is gone (unplugged, or the simulator ended)";
  }
  return "";
}

}  // namespace commctrl
