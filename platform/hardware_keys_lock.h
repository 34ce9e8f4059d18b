// The one lock over the hardware keys of a registry store.
//
// The keys that describe the machine's ports (SERIALCOMM, the COM name
// arbiter, the kept COM numbers, Enum\USB) are read, decided on and
// written in many steps. Everything that changes them (the refresh of
// hardware_keys.h, ports registered by programs such as the phone
// simulator) does so while holding this lock, so that each change sees the
// previous one whole: no COM number is given twice, no device loses the
// number it keeps, no registration is overwritten.
//
// The lock is flock(2) on "hardware-keys.lock" beside the registry store
// (every process that shares the store shares the lock), taken with
// LOCK_NB and retried for up to kHardwareKeysLockWaitMs: the kernel drops it
// when its holder dies, and a holder that hangs cannot stall the others for
// good. Within a process the lock nests (a holder may take it again) and
// serialises threads.
#pragma once

#include <string>

namespace platform {

constexpr int kHardwareKeysLockWaitMs = 10000;

class HardwareKeysLock {
 public:
  // Waits for the lock; held() tells whether it was taken.
  HardwareKeysLock();
  ~HardwareKeysLock();
  HardwareKeysLock(const HardwareKeysLock&) = delete;
  HardwareKeysLock& operator=(const HardwareKeysLock&) = delete;

  bool held() const { return held_; }
  // What failed and what to do, when not held.
  const std::string& error() const { return error_; }

 private:
  bool held_ = false;
  std::string error_;
};

}  // namespace platform
