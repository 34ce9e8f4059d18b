// What the keypad asks of the comm control. The program passes the real
// control (CommControlLink); tests pass a fake that records every call, so
// the order of the commands a phone receives can be checked.
//
// Results follow the comm control: 0 success, negative failure, -16 time-out
// (the caller retries once). Calls may pump the event loop.
#pragma once

#include <cstdint>
#include <string>

namespace keytap {

inline constexpr int32_t kResultTimeout = -16;

class PhoneLink {
 public:
  virtual ~PhoneLink() = default;
  virtual int32_t StartClient() = 0;
  virtual void StopClient() = 0;
  virtual void ShowConnections() = 0;
  virtual void RefreshPhones() = 0;
  virtual int32_t SelectPort(int32_t port) = 0;
  // A phone by its id (IMEI or Bluetooth address).
  virtual int32_t SelectPort(const std::string& id) = 0;
  virtual void SetTimeout(int32_t ms) = 0;
  virtual void SetCloseAfter(int32_t seconds) = 0;
  virtual int32_t Connect() = 0;
  // The phone's whole answer into *answer.
  virtual int32_t SendAndReceive(const std::string& command, std::string* answer) = 0;
  virtual void Disconnect(bool at_once) = 0;
  virtual int32_t PairPhone(const std::string& address) = 0;
};

}  // namespace keytap
