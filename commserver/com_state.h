// The states of a port object's port, and the results and modes of its
// public members that are not protocol values.
#pragma once

#include <cstdint>

namespace commx {

// `ComState`: where the port stands. A transfer moves it from kOpen to
// kSending or kReceiving and back; nothing else may use the port meanwhile.
enum class ComState : int32_t {
  kNotInitialised = 0,
  kClosed = 1,
  kOpening = 2,
  kOpen = 3,  // open and idle
  kSending = 4,
  kReceiving = 5,
};

// `SpecialMode`: kChecking while the port is probed or identified; clients
// may set any value (1428), and any value but kNone holds off the scans.
enum class SpecialMode : int32_t {
  kNone = 0,
  kChecking = 1,
};

// What ComClose did.
enum class CloseResult : int32_t {
  kScheduled = 1,  // the close countdown runs
  kClosed = 2,
};

// What StartQuit did.
enum class QuitResult : int32_t {
  kNotYet = -1,  // the port is busy: ask again later
  kDone = 2,
};

// How a timer tick of a port window ends.
enum class TickEnd {
  kPump,   // lamp off, then pump messages
  kQuiet,  // lamp off, no pump
  kGone,   // the object ended or the window unloaded: touch nothing more
};

}  // namespace commx
