// Many programs on one port: a program that wants a port that a comm server
// of the session already serves attaches to that server's port window and is
// queued with the others, instead of starting a second server that would be
// refused the device.
//
// "Find the port's server, or start one" must not run in two programs at
// once, or both find none and both start one: SessionLock is held around it.
// Each program that uses a port holds a PortUse for as long as it does; the
// last one to leave (its PortUse is the only one left, checked under the
// SessionLock) lets the server go, the others just detach.
//
// Both are flock locks on files of the session's private runtime folder, so
// that a program that dies lets go of them with its last descriptor.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

namespace commctrl {

// The port window of COM`port` in the session: a window titled "COMn" or
// "COMn - maker model" that belongs to a running comm server program. 0 when
// there is none.
platform::HWND FindPortWindow(int32_t port);

// The session's lock around finding, starting and ending comm servers.
class SessionLock {
 public:
  SessionLock() = default;
  ~SessionLock() { Release(); }
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

  // Waits up to `timeout_ms` for the lock. false with *error saying what
  // failed and what to do.
  bool Acquire(int64_t timeout_ms, std::string* error);
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// This program's use of one port, shared with the other programs that use it.
class PortUse {
 public:
  PortUse() = default;
  ~PortUse() { End(); }
  PortUse(const PortUse&) = delete;
  PortUse& operator=(const PortUse&) = delete;

  // Starts using COM`port`. false with *error when the use cannot be
  // recorded.
  bool Begin(int32_t port, std::string* error);
  // True when no other program uses the port now. Call with the
  // SessionLock held, so that no program starts using it meanwhile; the use
  // ends either way.
  bool EndAsLastUser();
  void End();

 private:
  int fd_ = -1;
};

}  // namespace commctrl
