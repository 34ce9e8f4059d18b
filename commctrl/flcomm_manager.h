// What the flcomm subcommands that work through the connection manager
// share (list, watch, send --port/--id, show): their comm control, the
// message when the manager cannot be reached, and device texts as JSON.
#pragma once

#include <csignal>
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

// Connects `control` to the phone it selected, as subcommand `command`,
// `what` naming the phone and `id` its IMEI or Bluetooth address (empty for
// a port). A manager that has just started (often by this very command) has
// not looked at every port yet, and a phone it has only just found may need
// a moment before its port opens: a failed open is tried again every half
// second for `look_ms`, and a phone the manager does not know yet is said,
// once, to be looked for. A Bluetooth phone the manager knows without a
// port is not asked for again: the manager started its pairing instead, and
// each further request would start another. Ends early when `*stop`
// becomes non-zero. Returns the last Connect's result; on failure the
// control's last_error says why.
commctrl::CommResult ConnectLooking(const char* command, const std::string& what,
                                    const std::string& id, int64_t look_ms,
                                    commctrl::CommControl* control,
                                    const volatile std::sig_atomic_t* stop = nullptr);

// A text as a JSON string, quotes included.
std::string JsonString(const std::string& text);
// A device text of the manager (seven fields, or the five of a removal
// notice) as a JSON object: port, manufacturer, model, id, flags and, when
// present, baudrate and phone_type.
std::string DeviceJson(const std::string& device);

}  // namespace flcomm
