// The results of the comm control (comm_control.h) and of the client
// library beneath it, in one enum.
//
// The values from 0 to -18 are the protocol's own: what a port window or
// the connection manager answered (ovcomm::Result, carried in 1378, 1384,
// 1387, ...). The values from -19 down never travel in a message: the
// client library concludes them itself.
#pragma once

#include <cstdint>
#include <string>

#include "common/ovcomm_protocol.h"

namespace commctrl {

enum class CommResult : int32_t {
  kOk = ovcomm::kOk,
  // The manager knows no phone with that id (for a Bluetooth device without
  // a port it started pairing instead); a port window: no device answered.
  kNotFound = ovcomm::kErrNothing,
  // The manager does not know this client: StartClient first.
  kNotAttached = ovcomm::kErrNotAttached,
  // The port failed to open, or this side could not make its window or its
  // shared-memory channels.
  kOpenFailed = ovcomm::kErrOpenFailed,
  // The port is busy or a close is pending: try again later.
  kBusy = ovcomm::kErrBusy,
  // No link: Connect first (or the port window says its port is closed).
  kNotOpen = ovcomm::kErrNotOpen,
  // No usable port: not selected, ignored or not allowed by the manager, or
  // requested a moment ago by another program.
  kNoPort = ovcomm::kErrNoPort,
  // The port refused its settings.
  kSettingsRefused = ovcomm::kErrSettings,
  // The answer did not come in time. Worth one retry.
  kTimeout = ovcomm::kErrTimeout,
  // The manager lists a device without port for that already.
  kDuplicate = ovcomm::kErrDuplicate,
  // No phone id or Bluetooth address was given.
  kNoId = ovcomm::kErrNoId,
  // The comm server's process ended (crashed, was killed) before it answered.
  kServerEnded = -19,
  // The port window closed while its process still runs (the server let the
  // port object go).
  kPeerWindowClosed = -20,
  // The connection manager could not be found or started, or it ended: the
  // comm server cannot be reached at all.
  kCommServerUnreachable = -21,
};

constexpr int32_t ToInt(CommResult r) { return static_cast<int32_t>(r); }
// A result value as it came in a message (any value is kept as it is).
constexpr CommResult ToCommResult(int64_t value) { return static_cast<CommResult>(value); }

// What a result means, for a user (no port names: callers add them).
std::string CommResultText(CommResult r);

}  // namespace commctrl
