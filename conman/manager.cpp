// FormT, the manager's hidden window: its load and unload, the message
// table, the four timers and the end when idle.
#include "conman/manager.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "common/debug.h"
#include "common/debug_state.h"
#include "common/ovcomm_protocol.h"
#include "common/process_subs.h"
#include "conman/pending_ports.h"
#include "conman/phones_settings_manager.h"
#include "platform/device_change.h"

namespace conman {

using namespace ovcomm;

namespace {

// The hidden window's title. Peers (the comm server's watchdog) count a
// caller window as alive by its title, so it must never be empty.
constexpr const char* kHiddenWindowTitle = "ovConMan";

// Every eighth supervisor tick, at these phases, runs the slower checks.
constexpr int64_t kSlowCheckPeriod = 8;
// Phases of tick_count_ % kSlowCheckPeriod, taken after the increment: USB repair and request
// ageing share phase 3, and the helper restart check uses phase 2. For example, ticks 2, 10 and 18
// check the helper, and ticks 3, 11 and 19 check USB and ages.
constexpr int64_t kUsbCheckPhase = 3;
constexpr int64_t kRequestAgePhase = 3;
constexpr int64_t kBtHelperPhase = 2;
// A helper-based Bluetooth search is restarted after this long.
constexpr int64_t kBtHelperMaxRunMs = 300000;

// Upper-case hex without a prefix, for the message trace.
std::string Hex(uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%X", value);
  return buffer;
}

// True only when debugging is on and its level is above `level`; it gates the per-message trace in
// ManagerWindowProc.
bool DebugDetailAbove(int32_t level) {
  const auto& state = common::debug_internal::State();
  return state.enabled && state.level > level;
}

}  // namespace

// The timers are configured here but left disabled; Load enables the init and quit-check timers
// once the window exists, and it also sets the quit-check interval.
Manager::Manager(ManagerEnv env) : env_(std::move(env)) {
  timer_init_.SetInterval(kInitInterval);
  timer_init_.SetOnTick([this] { TimerInitTick(); });
  timer_check_.SetInterval(kCheckInterval);
  timer_check_.SetOnTick([this] { TimerCheckTick(); });
  timer_check_active_ports_.SetInterval(kSupervisorInterval);
  timer_check_active_ports_.SetOnTick([this] { TimerCheckActivePortsTick(); });
  timer_check_quit_.SetOnTick([this] { CheckIfAnyAppAttached(); });
  // The host is owned here and handed to the phones window as a raw pointer, so it lives exactly
  // as long as the Manager.
  phones_host_ = std::make_unique<ManagerPhonesHost>(*this);
  phones_window_.SetHost(phones_host_.get());
}

Manager::~Manager() {
  // Quietly: the owner is going away, nobody is told.
  StopTimers();
  if (hwnd_ != 0) {
    platform::SetWindowProc(hwnd_, previous_proc_);
    platform::DestroyWindow(hwnd_);
    hwnd_ = 0;
  }
}

bool Manager::Load(bool show_command) {
  common::DebugOut("FormT_Load", common::kDebugEntry);
  show_command_ = show_command;
  DetectBtStack();
  // The window starts with a procedure that answers 0 to everything; the real handler is installed
  // right after, and the procedure it replaces becomes the fallback for unhandled messages.
  hwnd_ = platform::CreateWindowHandle(
      kHiddenWindowTitle, [](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) {
        return platform::LRESULT{0};
      });
  // On failure no timer has been enabled, so nothing ticks; ConManMain then reports the error and
  // exits with 1.
  if (hwnd_ == 0) {
    common::DebugOut(
        "FormT: the hidden window could not be created; check that the session folder "
        "(FERNLINK_HOME or the runtime folder) is writable");
    common::DebugOut("FormT_Load", common::kDebugExit);
    return false;
  }
  previous_proc_ = platform::SetWindowProc(
      hwnd_,
      [this](platform::HWND hwnd, uint32_t msg, platform::WPARAM wparam, platform::LPARAM lparam) {
        return ManagerWindowProc(hwnd, msg, wparam, lparam);
      });
  timer_check_quit_.SetInterval(kQuitCheckInterval);
  timer_check_quit_.SetEnabled(true);
  // Scanning waits for the first init tick, which disables itself and then enables the supervisor
  // timer.
  timer_init_.SetEnabled(true);
  common::DebugOut("FormT_Load", common::kDebugExit);
  return true;
}

void Manager::StopTimers() {
  timer_init_.SetEnabled(false);
  timer_check_.SetEnabled(false);
  timer_check_active_ports_.SetEnabled(false);
  timer_check_quit_.SetEnabled(false);
}

void Manager::Unload() {
  // A quit message, the idle end and a termination signal can each call this; every call after the
  // first does nothing, because hwnd_ is then 0.
  if (hwnd_ == 0) return;
  common::DebugOut("FormT_Unload", common::kDebugEntry);
  StopTimers();
  platform::SetWindowProc(hwnd_, previous_proc_);
  // Bluetooth scanning is stopped while the window still exists.
  StopPortsScan(KindBits(PortKind::kBluetooth), false);
  phones_window_.Unload();
  platform::DestroyWindow(hwnd_);
  hwnd_ = 0;
  common::DebugOut("FormT_Unload", common::kDebugExit);
  // Last step: in the program this ends the event loop, so RunLoop returns.
  if (env_.unloaded) env_.unloaded();
}

platform::LRESULT Manager::ManagerWindowProc(platform::HWND hwnd, uint32_t msg,
                                             platform::WPARAM wparam, platform::LPARAM lparam) {
  if (DebugDetailAbove(4)) common::DebugOut("MsgHandler " + Hex(msg));
  // Messages in the recorded range are kept in last_ before dispatch, including the ones the
  // switch passes on.
  if (msg >= kFirstRecordedMessage && msg <= kLastRecordedMessage) last_ = {msg, wparam, lparam};
  switch (msg) {
    case platform::WM_DEVICECHANGE:
      return DeviceChange(wparam, lparam);
    case WM_ovCommOpen:
      OpenComPort(wparam, lparam);
      return 0;
    case WM_ovCommOpenById:
      OpenComPortById(wparam, lparam);
      return 0;
    case WM_ovCommQuit:
      Unload();
      return 0;
    case WM_ovCommTerminatedInd:
      DeviceConnectedInd(wparam, lparam, IndicationKind::kClosed);
      return 0;
    case WM_ovCommShow:
      phones_window_.Show();
      return 0;
    case WM_ovCommHide:
      phones_window_.Hide();
      return 0;
    case WM_ovCommAttach:
      AttachApp(wparam, lparam);
      return 0;
    case WM_ovCommDetach:
      DetachApp(wparam);
      return 0;
    case WM_ovCommListDevices:
      IssueAllDevices(wparam, -1);
      return 0;
    case WM_ovCommConnectInd:
      DeviceConnectedInd(wparam, lparam, IndicationKind::kConnected);
      return 0;
    case WM_ovCommDisconnectInd:
      DeviceConnectedInd(wparam, lparam, IndicationKind::kDisconnected);
      return 0;
    case WM_ovCommPairReq:
      StartPairingByBdAddr(wparam, lparam);
      return 0;
    case WM_ovCommPairCfm:
      PairCfm(lparam);
      return 0;
    case WM_ovCommIgnored:
      return 0;
    case WM_ovCommUnpairCfm:
      // A running information pop-up of the phones window is cut short first.
      phones_window_.UnpairConfirmed();
      UnPairCfm(lparam);
      return 0;
    default:
      // 1362 and 1364 too: recorded above for WaitForCfm, handled as usual.
      break;
  }
  // Unhandled messages go to the procedure that was installed before; if there is none, the result
  // is 0.
  return previous_proc_ ? previous_proc_(hwnd, msg, wparam, lparam) : 0;
}

void Manager::TimerInitTick() {
  common::DebugOut("TimerInit_Timer", common::kDebugEntry);
  // One-shot: the timer is disabled at once so the scan starts only once, and the supervisor timer
  // takes over.
  timer_init_.SetEnabled(false);
  StartScaning();
  timer_check_active_ports_.SetEnabled(true);
  common::DebugOut("TimerInit_Timer", common::kDebugExit);
}

void Manager::AppendPendingPort(int32_t port, int32_t link_type) {
  // Each call appends to timer_check_.Tag and enables the timer, so ports that arrive before it
  // fires are scanned together on one tick.
  conman::AppendPendingPort(timer_check_.Tag, port, link_type);
  timer_check_.SetEnabled(true);
}

void Manager::TimerCheckTick() {
  common::DebugOut("TimerCheck_Timer", common::kDebugEntry);
  timer_check_.SetEnabled(false);
  // Tag is taken and cleared in one step, so ports appended by a nested pump during the scans wait
  // for the next tick instead of being lost or scanned twice.
  const std::string pending = std::exchange(timer_check_.Tag, std::string());
  common::DebugOut("pending ports: " + pending);
  for (const PendingPort& p : ParsePendingPorts(pending)) {
    StartScanThisPort(p.port, p.link_type, ScanMode::kSearch, "", "", false);
  }
  common::DebugOut("TimerCheck_Timer", common::kDebugExit);
}

void Manager::TimerCheckActivePortsTick() {
  common::DebugOut("TimerCheckActivePorts_Timer", common::kDebugEntry);
  // changed gathers whether any step altered the table, so the phones list is refreshed once at
  // the end and not after each step.
  bool changed = false;
  RefreshPortList();
  if (ForgetEndedServers()) changed = true;
  if (search_on_nokia_ != 0 && PollNokiaDevices()) changed = true;
  platform::Pump();
  ++tick_count_;
  const int64_t phase = tick_count_ % kSlowCheckPeriod;
  // The USB repair runs only while USB is searched, and then only on every eighth tick.
  if (HasKind(search_on_, PortKind::kUsb) && phase == kUsbCheckPhase) {
    if (RemovePhoneAllBrokenUSBs()) changed = true;
    platform::Pump();
    if (AddUninstalledUSBDevices()) changed = true;
    platform::Pump();
  }
  // The helper's device list is read on every tick; only phase 2 may restart the helper.
  if (HasKind(search_on_, PortKind::kBluetooth) && helper_search_) {
    SuperviseBtHelper(phase == kBtHelperPhase);
  }
  if (phase == kRequestAgePhase && AgeRequestStates()) changed = true;
  platform::Pump();
  if (changed) RefreshPhonesList();
  common::DebugOut("TimerCheckActivePorts_Timer", common::kDebugExit);
}

void Manager::RefreshPortList() {
  portdiscovery::PortArray numbers;
  portdiscovery::PortArray kinds;
  portdiscovery::GetSerialCommPorts(numbers, kinds, true, true);
  // A copy: the removals pump, and a nested handler may replace the list.
  const portdiscovery::PortArray previous = port_numbers_;
  for (int32_t port : previous) {
    if (port <= 0) continue;
    bool present = false;
    for (int32_t listed : numbers) present = present || listed == port;
    // A port is removed only when the new list lacks it; new ports are not added here, only kept
    // in port_numbers_ for later ticks to compare against.
    if (!present) {
      common::DebugOut("port gone: COM" + std::to_string(port));
      RemovePhoneWithThisComport(port, QuitMode::kRestartCountdown);
    }
  }
  port_numbers_ = std::move(numbers);
  port_kinds_ = std::move(kinds);
}

void Manager::SuperviseBtHelper(bool restart_phase) {
  const std::string list = GetBtDeviceList(false);
  if (!list.empty()) AddHelperBtDevices(list);
  platform::Pump();
  if (!restart_phase) return;
  if (IsProgramRunning(bt_helper_name_)) {
    // llabs counts a negative difference by its size. After more than 300000 ms of running, the
    // helper is stopped and started again through SerialOrUSBOrIR.
    if (std::llabs(platform::TickCount() - helper_start_time_) > kBtHelperMaxRunMs) {
      StopPortsScan(KindBits(PortKind::kBluetooth), false);
      SerialOrUSBOrIR(KindBits(PortKind::kBluetooth));
    }
  } else {
    // A helper that is no longer running is started again on the restart phase.
    SerialOrUSBOrIR(KindBits(PortKind::kBluetooth));
  }
}

bool Manager::AgeRequestStates() {
  bool changed = false;
  const int64_t now = platform::TickCount();
  for (int32_t i = 0; i < table_.size(); ++i) {
    PhoneEntry& e = table_.at(i);
    // Entries younger than kRequestAgeMs are left alone. An old pending request turns failed and
    // gets a fresh time stamp, so it shows as failed for another full kRequestAgeMs before it
    // falls to kNone; answered and failed entries go straight to kNone.
    if (now - e.TimeStamp <= kRequestAgeMs) continue;
    if (e.RequestState == TestState::kPending) {
      e.RequestState = TestState::kFailed;
      e.TimeStamp = now;
      changed = true;
    } else if (e.RequestState == TestState::kAnswered || e.RequestState == TestState::kFailed) {
      e.RequestState = TestState::kNone;
      changed = true;
    }
  }
  return changed;
}

void Manager::RefreshPhonesList() { phones_window_.Refresh(table_); }

void Manager::CheckIfAnyAppAttached() {
  const int64_t now = platform::TickCount();
  // Rows of clients that ended without detaching only hold their mappings.
  DropGoneClients();
  // A visible phones window or any live client resets the idle clock.
  if (phones_window_.visible() || apps_.AnyAlive()) {
    last_activity_ = now;
    return;
  }
  // A negative last_activity_ means it was never set: the first idle check starts the clock
  // instead of ending the manager at once.
  if (last_activity_ < 0) last_activity_ = now;
  // Whole seconds are compared with whole seconds. For example, were kIdleEndMs 10000, 10.9 s of
  // idling gives 10, which is not above 10, so the end comes at 11 s, at the first quit check
  // after that.
  const int64_t idle_seconds = std::llabs(now - last_activity_) / 1000;
  if (idle_seconds > kIdleEndMs / 1000) {
    common::DebugOut("no window and no client left: the manager ends");
    if (phones_window_.loaded()) phones_window_.Unload();
    Unload();
  }
}

bool Manager::IsProgramRunning(const std::string& name) const {
  // The env's check is used when it is set; otherwise the session's process list is asked
  // directly.
  if (env_.is_running) return env_.is_running(name);
  return common::CheckIfRunning(name).ProcessId != 0;
}

}  // namespace conman
