// The Bluetooth helpers' search: the stack and helper found at start, the
// helper's start with the BT key prepared, and its device list turned into
// entries without server.
#include <cstdlib>
#include <string>

#include "common/debug.h"
#include "common/process_subs.h"
#include "common/regedit.h"
#include "conman/bt_helper_items.h"
#include "conman/bt_stack.h"
#include "conman/manager.h"
#include "platform/event_loop.h"
#include "platform/process.h"

namespace conman {

namespace {

// The registry key under the current user through which the manager and the search helper exchange
// values: "bdaddr", "end", the answer named after the command, and the items dev0, dev1, ...
constexpr const char* kBtKey = "Software\\Orvale\\CommServer\\BT";
// The Nokia layer's search bit of ScanForBTDevices' mode.
constexpr int32_t kModeNokia = 16;
// The helper is given this long to go after it was terminated.
constexpr int64_t kHelperEndWaitMs = 100;
// The helper's first answer (`scan`) is looked for this often, this far apart.
constexpr int kScanPolls = 10;
// With 10 polls of 20 ms each, ScanForBTDevices waits about 200 ms at most for the helper's answer
// before it gives up and logs.
constexpr int64_t kScanPollMs = 20;
// A helper writes at most dev0..dev99.
constexpr int kMaxHelperItems = 100;

const uint32_t kHkcu = common::kHkeyCurrentUser;

// The radio probe of a run that has none (tests).
bool NoRadioProbe(std::string* why) {
  *why = "no Bluetooth probe in this run";
  // Used when ManagerEnv gives no radio probe, so GetCurBtStack always gets a callable probe; it
  // reports no radio, with a reason text.
  return false;
}

}  // namespace

void Manager::DetectBtStack() {
  const BtStackInfo info =
      GetCurBtStack(env_.bt_radio_present ? env_.bt_radio_present : NoRadioProbe);
  bt_stack_ = info.kind;
  bt_radio_present_ = info.radio_present;
  // The helper follows the stack just found. Its name is what IsProgramRunning and
  // TerminateRunning look for; its path is what gets started.
  const BtHelper helper = GetBTexe(bt_stack_);
  bt_helper_name_ = helper.name;
  bt_helper_path_ = helper.path;
  common::DebugOut("Bluetooth stack " + std::to_string(static_cast<int32_t>(bt_stack_)) +
                   ", helper " + bt_helper_path_);
  if (!bt_radio_present_) {
    common::DebugOut("no Bluetooth adapter found (" + info.why +
                     "): Bluetooth phones are searched through their serial ports");
  }
}

void Manager::ScanForBTDevices(const std::string& command, int32_t mode, const std::string& address,
                               bool clearKey) {
  common::DebugOut("ScanForBTDevices " + command + std::to_string(mode), common::kDebugEntry);
  // Detection runs again whenever no stack or no helper name is known, so every search retries it.
  if (bt_stack_ == BtStack::kNone || bt_helper_name_.empty()) DetectBtStack();
  // A helper path is enough for Microsoft and BlueSoleil. Widcomm also gets the address in
  // "bdaddr". Mode bit 16 starts the search on any stack when the Nokia layer reports a version
  // other than 0. For example, stack kAvm with mode 1 returns here without touching the key.
  bool start = false;
  if ((bt_stack_ == BtStack::kMicrosoft || bt_stack_ == BtStack::kBlueSoleil) &&
      !bt_helper_path_.empty()) {
    start = true;
  }
  if (bt_stack_ == BtStack::kWidcomm && !bt_helper_path_.empty()) {
    common::WriteRegValue(kHkcu, kBtKey, "bdaddr", address);
    start = true;
  }
  if ((mode & kModeNokia) != 0 && NokiaLayerVersion() != 0) start = true;
  if (!start) {
    common::DebugOut("ScanForBTDevices: no search helper for this Bluetooth stack");
    common::DebugOut("ScanForBTDevices", common::kDebugExit);
    return;
  }
  // A running helper is ended and given 100 ms to go, so only the new one answers into the key.
  if (IsProgramRunning(bt_helper_name_)) {
    common::TerminateRunning(bt_helper_name_);
    platform::Sleep(kHelperEndWaitMs);
  }
  // clearKey wipes the whole BT key, dev items included. Without it only "end" is removed, and
  // earlier items stay readable to GetBtDeviceList.
  if (clearKey) common::DeleteRegKeyTree(kHkcu, kBtKey, "");
  common::DeleteRegValueOrKey(kHkcu, kBtKey, "end");
  if (!platform::process::FindProgram(bt_helper_path_).empty()) {
    // Command "scan" with mode 3 gives "scan3"; an address is appended after one space.
    const std::string arguments =
        command + std::to_string(mode) + (address.empty() ? std::string() : " " + address);
    StartHelperProgram(bt_helper_path_, arguments, common::kShowMinNoActive);
  } else {
    common::DebugOut("Bluetooth helper " + bt_helper_path_ +
                     " is missing: reinstall Fernlink to search for Bluetooth phones");
  }
  std::string answer;
  // The wait pumps messages, so handlers and timer ticks can run in it. An answer below -1 is
  // logged as a failure, and -1 or above as the result; nothing is returned.
  for (int i = 0; i < kScanPolls && answer.empty(); ++i) {
    platform::PumpUntil(
        [&] { return !(answer = common::ReadRegValue(kHkcu, kBtKey, command)).empty(); },
        kScanPollMs);
  }
  if (answer.empty()) {
    common::DebugOut("ScanForBTDevices: the helper did not answer " + command);
  } else if (std::atoi(answer.c_str()) < -1) {
    common::DebugOut("ScanForBTDevices: the helper failed: " + command + " = " + answer);
  } else {
    common::DebugOut("ScanForBTDevices: " + command + " = " + answer);
  }
  common::DebugOut("ScanForBTDevices", common::kDebugExit);
}

// Reads dev0, dev1, ... up to the first empty value, at most 100. If dev0 is "a", dev1 is "b" and
// dev2 is empty, the result is "a|b". With clear, each read value is emptied, so a second call
// gives "".
std::string Manager::GetBtDeviceList(bool clear) {
  std::string list;
  for (int i = 0; i < kMaxHelperItems; ++i) {
    const std::string name = "dev" + std::to_string(i);
    const std::string item = common::ReadRegValue(kHkcu, kBtKey, name);
    if (item.empty()) break;
    list += (list.empty() ? "" : "|") + item;
    if (clear) common::WriteRegValue(kHkcu, kBtKey, name, "");
  }
  return list;
}

void Manager::AddHelperBtDevices(const std::string& list) {
  common::DebugOut("AddHelperBtDevices", common::kDebugEntry);
  bool added = false;
  // Each item is recorded through StartScanThisPort in search mode with recordOnly set. Negative
  // results (refused, duplicate) are skipped, and the list is rebuilt once, only if any item got
  // an entry.
  for (const std::string& text : SplitHelperList(list)) {
    const HelperItem item = ParseHelperItem(text);
    const int32_t index =
        StartScanThisPort(item.port, item.flags, ScanMode::kSearch, item.name, item.address, true);
    if (index >= 0) added = true;
  }
  if (added) RefreshPhonesList();
  common::DebugOut("AddHelperBtDevices", common::kDebugExit);
}

}  // namespace conman
