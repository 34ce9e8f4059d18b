// Whether a port name stands for a device, before a comm server is asked
// to open it, so that a user learns "COM9 does not exist" instead of a bare
// open failure.
#pragma once

#include <cstdint>
#include <string>

namespace commctrl {

// Brings the session's port list up to date with the machine's serial
// devices. false with the reason in *message when the list could not be
// written (the ports registered so far stay usable).
bool RefreshPortList(std::string* message);
// The device path registered for "COM" n, "" when none is.
std::string PortDevicePath(int32_t port);
// "" when the port can be tried; otherwise what is wrong and what to do.
std::string PortProblem(int32_t port);

}  // namespace commctrl
