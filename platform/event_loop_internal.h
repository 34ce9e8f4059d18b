// What the event loop needs from the window and timer modules; not for use
// outside platform/.
#pragma once

#include <cstdint>
#include <limits>

namespace platform::loop_internal {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

// Window messages (window_linux.cpp).
// Descriptor that becomes readable when a message from another process
// waits; -1 while this process has no message endpoint.
int MessageFd();
// Reads what waits on the endpoint and dispatches every message that was
// queued when the call began (sent messages first). True if any ran.
bool DispatchMessages();
// True when messages of this process wait in its queue (posted to its own
// windows, or read from the endpoint and not yet handled).
bool HasQueuedMessages();

// Timers (timer_form.cpp).
// Tick count at which the next enabled timer is due; kNever when none.
int64_t NextTimerDue();
// Runs every timer due at `now` whose tick is not already running.
bool RunDueTimers(int64_t now);
// The clock was switched: every enabled timer waits a full interval anew.
void RestartTimers();

}  // namespace platform::loop_internal
