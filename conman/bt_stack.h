// Which Bluetooth stack the manager searches, and its search helper.
//
// On Linux the stack is BlueZ: an adapter on the system bus is the radio,
// and with one the manager takes the helper-based search (kind 2, the
// helper ovBT, a BlueZ client). Without adapter or bus the kind-2 test does
// not hold; the other stacks' tests read the keys and files their
// installers leave, which nothing writes on Linux, so the kind is 0 and
// Bluetooth phones are searched through their ports (rfcomm ports appear
// as Bluetooth COM ports in the hardware keys). The Windows version
// conditions always hold here.
#pragma once

#include <functional>
#include <string>

#include "conman/manager.h"

namespace conman {

// IsBtRadioPresent on BlueZ: an org.bluez.Adapter1 object on the system
// bus; when there is none, *why says what is missing (for the log).
bool ProbeBluezRadio(std::string* why);

struct BtStackInfo {
  BtStack kind = BtStack::kNone;
  bool radio_present = false;
  std::string why;  // why kind 2 was not taken, when it was not
};

// GetCurBtStack: the tests in order, the first that holds wins.
// `radio` answers IsBtRadioPresent (ManagerEnv::bt_radio_present).
BtStackInfo GetCurBtStack(const std::function<bool(std::string* why)>& radio);

struct BtHelper {
  std::string name;  // "ovBT.exe", "ovBTBlSol.exe", "ovBTBC.exe"
  std::string path;  // where it is, or where it would be
};

// GetBTexe: the helper for the stack and the folder it lies in.
BtHelper GetBTexe(BtStack kind);

}  // namespace conman
