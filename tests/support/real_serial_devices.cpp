/*
 * Builds the set of serial device paths from /sys/class/tty. Ttys named as the first field of a
 * /proc/consoles line are skipped. The rest count when their sysfs type reads nonzero or their
 * name starts with a serial driver's prefix.
 */
#include "tests/support/real_serial_devices.h"

#include <filesystem>
#include <fstream>

namespace fltest {

std::set<std::string> RealSerialDevices() {
  std::set<std::string> consoles;
  std::ifstream in("/proc/consoles");
  for (std::string line; std::getline(in, line);) consoles.insert(line.substr(0, line.find(' ')));
  std::set<std::string> devices;
  std::error_code ec;
  // With ec, a missing /sys/class/tty ends the loop at once and gives an empty set instead of
  // throwing.
  for (const auto& e : std::filesystem::directory_iterator("/sys/class/tty", ec)) {
    const std::string name = e.path().filename().string();
    if (consoles.count(name)) continue;
    int type = 0;  // stays 0 where the file is missing or holds no number
    std::ifstream(e.path() / "type") >> type;
    bool serial = type != 0;
    for (const char* p : {"ttyUSB", "ttyACM", "rfcomm", "ircomm"}) serial |= name.rfind(p, 0) == 0;
    if (serial) devices.insert("/dev/" + name);
  }
  return devices;
}

}  // namespace fltest
