// The connection check, in three steps: probe the rates (open the port at
// each candidate rate), identify the phone at a rate, and report what was
// found: a phone that came (1475) or the phone that went (1476).
//
// Rate order by port kind (a failure is a refused rate or no phone):
//   plain serial       19200; after a phone there 921600, then 115200;
//                      after none 115200; back to 19200 if a phone answered
//   USB, not yet known 19200, 921600, 115200, 19200, 9600
//   infrared/Bluetooth 921600, 115200, 19200, 9600
// A phone at 19200 (index 0) is always tried at 921600 next; the first
// success at index 1 or above ends the probing.
#include <cstdlib>

#include "common/ovcomm_protocol.h"
#include "commserver/comm_server.h"
#include "commserver/covcommx.h"
#include "commserver/form_commx.h"
#include "platform/event_loop.h"

namespace commx {

using ovcomm::CheckForce;
using ovcomm::CheckResult;
using ovcomm::PortKind;

namespace {

constexpr int32_t kRates[] = {19200, 921600, 115200, 19200, 9600};
constexpr int kLastRateIndex = 4;
constexpr int kFirstRateIndex = 0;
constexpr int kFastestRateIndex = 1;   // where infrared and Bluetooth start
constexpr int kSerialFallback = 2;     // 115200: a plain serial port's last try...
constexpr int kSerialSecond19200 = 3;  // ...unless its phone answered at 19200
constexpr int kCurrentRate = -1;       // no probing: the rate as it is
constexpr double kRecentSeconds = 10;  // an unforced check skips a port used this recently
constexpr int32_t kCheckTimeoutMs = 1000;
constexpr int32_t kSlowLinkCheckTimeoutMs = 3000;  // infrared and Bluetooth

}  // namespace

ovcomm::CheckResult covCommx::CheckComm(CheckForce force) {
  DebugLog("CheckComm");
  if (port_ < 1) {
    special_mode_ = SpecialMode::kNone;
    return ovcomm::CheckFailed(ovcomm::kErrNoPort);
  }
  // A check is running further out: refuse without touching its guard.
  if (special_mode_ != SpecialMode::kNone) return CheckResult::kRefusedCheckRunning;
  if (force == CheckForce::kUnlessRecentlyActive && RecentlyActive())
    return CheckResult::kSkippedRecentlyActive;
  if (form_ == nullptr) return ovcomm::CheckFailed(ovcomm::kErrBusy);

  CheckRun run{force};
  WindowLog("CheckComm");
  const PausedTimers paused = PauseCheckTimers();

  // A closed port is probed; an open one is identified at its rate; a busy
  // one is left alone (the check fails as busy).
  CheckStep step = CheckStep::kNothingToReport;
  if (state_ == ComState::kClosed) {
    step = ProbeRates(run);
  } else if (state_ == ComState::kOpen) {
    run.rate = kCurrentRate;
    step = Identify(run);
  }
  // Given up (the object ends, or nobody is left to tell): no report, and
  // the timers stay off.
  if (step == CheckStep::kAbandon) {
    special_mode_ = SpecialMode::kNone;
    return static_cast<CheckResult>(run.result);
  }
  if (step == CheckStep::kReport) {
    ReportCheck(run.result);
    special_mode_ = SpecialMode::kNone;
    platform::Pump();
  }
  ResumeCheckTimers(paused);
  special_mode_ = SpecialMode::kNone;
  return static_cast<CheckResult>(run.result);
}

bool covCommx::RecentlyActive() const {
  return last_activity_ != 0 && std::abs(MonotonicSeconds() - last_activity_) < kRecentSeconds;
}

// No scan, first check or quit countdown may start while a check runs.
covCommx::PausedTimers covCommx::PauseCheckTimers() {
  PausedTimers paused{form_->TimerInit.Enabled(), form_->TimerQuit.Enabled(),
                      form_->TimerScanForPhone.Enabled()};
  form_->TimerInit.SetEnabled(false);
  form_->TimerQuit.SetEnabled(false);
  form_->TimerScanForPhone.SetEnabled(false);
  return paused;
}

void covCommx::ResumeCheckTimers(const PausedTimers& paused) {
  if (form_ == nullptr) return;
  form_->TimerInit.SetEnabled(paused.init);
  form_->TimerQuit.SetEnabled(paused.quit);
  form_->TimerScanForPhone.SetEnabled(paused.scan);
}

// Step 1: the rates. A port that was never probed (or is asked to be, by a
// scan count or a full probe) tries the rate list; otherwise it is opened
// once at the rate it has.
covCommx::CheckStep covCommx::ProbeRates(CheckRun& run) {
  special_mode_ = SpecialMode::kChecking;
  const bool probe =
      counts_->first_check.Value() != 0 || baudrate_ < 1 || run.force == CheckForce::kFullProbe;
  if (probe) {
    run.rate = ovcomm::IsInfraredOrBluetooth(port_kind_) ? kFastestRateIndex : kFirstRateIndex;
    SetBaudrate(kRates[run.rate]);
  } else {
    run.rate = kCurrentRate;
  }
  CheckStep step = OpenAtRate(run);
  while (step == CheckStep::kNextRate) {
    if (!NextRate(run)) return CheckStep::kReport;
    SetBaudrate(kRates[run.rate]);
    step = OpenAtRate(run);
  }
  return step;
}

// Moves on to the next rate of the list; false when the list is done for
// this kind of port.
bool covCommx::NextRate(CheckRun& run) {
  WindowLog("CheckComm 6:" + std::to_string(run.rate) + " " + std::to_string(run.result));
  if (run.rate < kFirstRateIndex || run.rate >= kLastRateIndex) return false;
  if (run.rate == kFirstRateIndex && run.result != ovcomm::kOk) run.rate = kFastestRateIndex;
  if (port_kind_ == PortKind::kSerial) {
    if (run.rate == kSerialSecond19200) return false;
    if (run.rate == kSerialFallback && !run.answered_at_19200) return false;
  }
  ++run.rate;
  return true;
}

// Opens (or re-configures) the port at the rate set, and identifies there.
covCommx::CheckStep covCommx::OpenAtRate(CheckRun& run) {
  DebugLog("CurBaudrateToTest:" + std::to_string(run.rate));
  DebugLog("Baudrate:" + std::to_string(baudrate_));
  unload_ = ovcomm::UnloadState::kNormal;
  WindowLog("Open 1");
  run.result = ComOpen(run.rate > kFirstRateIndex && state_ == ComState::kOpen);
  DebugLog("CommOpen ret:" + std::to_string(run.result));
  if (UnloadRequested()) return CheckStep::kAbandon;
  WindowLog("Open Ok");
  if (run.result == ovcomm::kErrSettings) return CheckStep::kNextRate;
  if (run.result == ovcomm::kOk) return Identify(run);
  // The port does not open: a failed check like any other, so that a phone
  // reported on it (unplugged since) is reported gone.
  if (run.rate != kCurrentRate) SetBaudrate(0);
  special_mode_ = SpecialMode::kNone;
  if (UnloadRequested()) return CheckStep::kAbandon;
  CheckIfAnyAppAttached();
  return CheckStep::kReport;
}

// Step 2: identify the phone at the open port's rate.
covCommx::CheckStep covCommx::Identify(CheckRun& run) {
  const int32_t saved_timeout = receive_timeout_ms_;
  special_mode_ = SpecialMode::kChecking;
  receive_timeout_ms_ = kCheckTimeoutMs;
  DeterminePortType();
  if (ovcomm::IsInfraredOrBluetooth(port_kind_)) receive_timeout_ms_ = kSlowLinkCheckTimeoutMs;
  Drain();
  if (form_ != nullptr) form_->TimerCheckQueue.SetEnabled(false);
  run.result = CheckComm2(*this, run.force == CheckForce::kFullProbe);
  if (run.result == kNobodyAttached) return CheckStep::kAbandon;
  special_mode_ = SpecialMode::kNone;
  if (UnloadRequested()) return CheckStep::kAbandon;
  WindowLog("CheckComm:" + std::to_string(run.result));
  receive_timeout_ms_ = saved_timeout;
  const bool identified = run.result == ovcomm::kOk;
  if (identified && run.rate == kFirstRateIndex) run.answered_at_19200 = true;
  if (identified && phone_.manufacturer.size() > 2 && phone_.model.size() > 1 && form_ != nullptr) {
    form_->SetCaption(ovcomm::ComName(port_) + " - " + phone_.manufacturer + " " + phone_.model +
                      " [" + phone_.IMEI + "]");
  }
  if (run.rate == kCurrentRate) {
    WindowLog("CheckComm 5");
    return CheckStep::kReport;
  }
  // A phone at 19200 is tried at the faster rates before it is reported.
  if (!identified || run.rate < kFastestRateIndex) return CheckStep::kNextRate;
  return CheckStep::kReport;
}

// Step 3: tell the caller and the clients.
void covCommx::ReportCheck(int32_t result) {
  if (result >= ovcomm::kOk) {
    ReportPhoneFound();
  } else {
    ReportPhoneGone();
  }
}

void covCommx::ReportPhoneFound() {
  if ((port_kind_ == PortKind::kSerial || port_kind_ == PortKind::kUsb) && form_ != nullptr)
    counts_->close.Set(kCloseSecondsAfterCheck);
  if (phone_.manufacturer.empty() && phone_.model.empty()) return;
  last_connect_info_ = ConnectString();
  WindowLog("Send Con Ind");
  if (caller_hwnd_ != 0)
    SendCfmInd(caller_hwnd_, ovcomm::WM_ovCommConnectInd, form_hwnd_, 0, last_connect_info_);
  IndicateToAttached(ovcomm::WM_ovCommConnectInd, last_connect_info_);
}

void covCommx::ReportPhoneGone() {
  if (form_ != nullptr) form_->SetCaption(ovcomm::ComName(port_));
  SetBaudrate(0);
  // After a failed open there is nothing to close, and no client to tell.
  if (state_ != ComState::kClosed) ComClose(ovcomm::CloseMode::kNow);
  if (last_connect_info_.empty()) return;
  WindowLog("Send Discon Ind");
  if (caller_hwnd_ != 0)
    SendCfmInd(caller_hwnd_, ovcomm::WM_ovCommDisconnectInd, form_hwnd_, 0, last_connect_info_);
  IndicateToAttached(ovcomm::WM_ovCommDisconnectInd, last_connect_info_);
  last_connect_info_.clear();
}

std::string covCommx::ConnectString() const {
  ovcomm::DeviceString d;
  d.port = ovcomm::ComName(port_);
  d.manufacturer = phone_.manufacturer;
  d.model = phone_.model;
  d.identity = phone_.IMEI;
  d.flags = ovcomm::KindBits(port_kind_);
  d.baudrate = baudrate_;
  d.phone_type = phone_.PhoneType;
  return ovcomm::FormatDeviceString(d);
}

}  // namespace commx
