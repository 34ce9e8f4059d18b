/*
 * Forwards each PhoneLink call unchanged to the commctrl::CommControl held by reference, so the
 * control has to outlive this link. The calls that return a result pass the control's result
 * through commctrl::ToInt, so callers such as FormRemote compare plain int32_t codes. The link
 * keeps no state of its own, and the order of calls is up to the caller.
 */
#include "keytap/comm_control_link.h"

namespace keytap {

using commctrl::ToInt;

int32_t CommControlLink::StartClient() { return ToInt(control_.StartClient()); }
void CommControlLink::StopClient() { control_.StopClient(); }
void CommControlLink::ShowConnections() { control_.ShowConnections(); }
void CommControlLink::RefreshPhones() { control_.RefreshPhones(); }
int32_t CommControlLink::SelectPort(int32_t port) { return ToInt(control_.SelectPort(port)); }
int32_t CommControlLink::SelectPort(const std::string& id) {
  return ToInt(control_.SelectPort(id));
}
void CommControlLink::SetTimeout(int32_t ms) { control_.SetTimeout(ms); }
void CommControlLink::SetCloseAfter(int32_t seconds) { control_.SetCloseAfter(seconds); }
int32_t CommControlLink::Connect() { return ToInt(control_.Connect()); }
// The answer buffer goes straight to the control; FormRemote clears it before each call.
int32_t CommControlLink::SendAndReceive(const std::string& command, std::string* answer) {
  return ToInt(control_.SendAndReceive(command, answer));
}
void CommControlLink::Disconnect(bool at_once) { control_.Disconnect(at_once); }
int32_t CommControlLink::PairPhone(const std::string& address) {
  return ToInt(control_.PairPhone(address));
}

}  // namespace keytap
