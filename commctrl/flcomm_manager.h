// What the flcomm subcommands that work through the connection manager
// share (list, watch, send --port/--id, show): their comm control, the
// message when the manager cannot be reached, and device texts as JSON.
#pragma once

#include <cstdint>
#include <string>

#include "commctrl/comm_control.h"

namespace flcomm {

// The comm control's settings for subcommand `command`: the manager is
// started from flcomm's own folder when none runs.
commctrl::CommControlOptions ManagerClientOptions(const char* command);

// Attaches `control` to the manager; on failure says on standard error what
// failed and what to do, and returns false.
bool AttachToManager(const char* command, commctrl::CommControl* control);

// A text as a JSON string, quotes included.
std::string JsonString(const std::string& text);
// A device text of the manager (seven fields, or the five of a removal
// notice) as a JSON object: port, manufacturer, model, id, flags and, when
// present, baudrate and phone_type.
std::string DeviceJson(const std::string& device);

}  // namespace flcomm
