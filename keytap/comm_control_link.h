// The keypad's PhoneLink over the real comm control, and the wiring of the
// control's events to the keypad.
#pragma once

#include <functional>
#include <string>

#include "commctrl/comm_control.h"
#include "keytap/phone_link.h"

namespace keytap {

class CommControlLink : public PhoneLink {
 public:
  explicit CommControlLink(commctrl::CommControl& control) : control_(control) {}

  int32_t StartClient() override;
  void StopClient() override;
  void ShowConnections() override;
  void RefreshPhones() override;
  int32_t SelectPort(int32_t port) override;
  int32_t SelectPort(const std::string& id) override;
  void SetTimeout(int32_t ms) override;
  void SetCloseAfter(int32_t seconds) override;
  int32_t Connect() override;
  int32_t SendAndReceive(const std::string& command, std::string* answer) override;
  void Disconnect(bool at_once) override;
  int32_t PairPhone(const std::string& address) override;

 private:
  commctrl::CommControl& control_;
};

}  // namespace keytap
