// The serial devices of this machine, found the simple way, as an oracle for
// tests on the real sysfs: every tty with a UART behind it (sysfs `type` not
// 0) or with a serial driver's name, minus the system consoles.
#pragma once

#include <set>
#include <string>

namespace fltest {

// Device paths ("/dev/ttyUSB0", ...).
std::set<std::string> RealSerialDevices();

}  // namespace fltest
