// Phone identification: with the port open at a candidate rate, ask the
// device for "OK", its IMEI, maker and model, refuse modems and apply the
// makers' quirks. Written against IdentifyTarget so that it runs the same on
// a port object and on a scripted phone in tests.
#pragma once

#include <cstdint>
#include <string>

#include "common/ovcomm_protocol.h"

namespace commx {

struct PhoneIdentity {
  std::string IMEI;
  std::string manufacturer;
  std::string model;
  int32_t PhoneType = 0;
};

// What identification needs of its port object.
class IdentifyTarget {
 public:
  virtual ~IdentifyTarget() = default;
  // Sends the text and collects the answer with the current receive time-out.
  virtual int ComSendReceive(const std::string& text, std::string* answer) = 0;
  // Reads and discards what is waiting (receive with time-out 0).
  virtual void Drain() = 0;
  virtual bool UnloadRequested() const = 0;
  // 1 when the caller or an attached client window still exists; otherwise
  // hands a quit request to the server and gives 0.
  virtual bool CheckIfAnyAppAttached() = 0;
  // Disables the quit countdown (log "TimerQuit.Disabled").
  virtual void DisableQuitTimer() = 0;
  virtual ovcomm::PortKind PortType() const = 0;
  virtual void SetTimeOutReceive(int32_t ms) = 0;
  virtual void PumpMessages() = 0;
  virtual void SleepMs(int ms) = 0;
  virtual void DebugLog(const std::string& text) = 0;
  virtual PhoneIdentity& Identity() = 0;
};

// Result when nobody is left to tell about a phone.
constexpr int kNobodyAttached = static_cast<int>(ovcomm::CheckResult::kNobodyAttached);

// Sends `command` + CR up to `attempts` times while the answer stays empty.
// The last transfer result, or -1 when the object is being unloaded.
int SendReceive2(IdentifyTarget& t, const std::string& command, std::string* answer, int attempts);

// 0 identified; -1 or a negative transfer result when not; 7 when no caller
// and no attached client exists. With stop_after_at, a device answering "OK"
// to "AT" counts as identified and nothing more is sent.
int CheckComm2(IdentifyTarget& t, bool stop_after_at);

// True when the maker text names a modem chip or vendor (case ignored).
bool NamesAModem(const std::string& maker);

}  // namespace commx
