// The connection check: open the port at a sequence of rates, identify the
// phone at each, settle on the fastest rate that works, and tell the caller
// and the attached clients that a phone came (1475) or went (1476).
#include <cstdlib>

#include "common/ovcomm_protocol.h"
#include "commserver/comm_server.h"
#include "commserver/covcommx.h"
#include "commserver/form_commx.h"
#include "platform/event_loop.h"

namespace commx {

namespace {

// The order in which a closed port is probed. Index 0 tries 19200 first. A failure there jumps to
// index 2, because NextRate sets i to 1 and then increments it. Infrared and Bluetooth ports start
// at index 1 (921600). Index 3 returns to 19200 after the faster rates, and only non-serial ports
// go on to index 4 (9600).
constexpr int32_t kRates[] = {19200, 921600, 115200, 19200, 9600};
// The last usable index of kRates; NextRate reports once i reaches it.
constexpr int kLastRateIndex = 4;

}  // namespace

// Builds the connect text kept in LastConnectInfo and carried by 1475 and 1476, from the port
// name, the identified phone, the port kind's bits and the current rate.
std::string covCommx::ConnectString() const {
  ovcomm::DeviceString d;
  d.port = ovcomm::ComName(port_);
  d.manufacturer = phone.manufacturer;
  d.model = phone.model;
  d.identity = phone.IMEI;
  d.flags = ovcomm::KindBits(ComPortType);
  d.baudrate = baudrate_;
  d.phone_type = phone.PhoneType;
  return ovcomm::FormatDeviceString(d);
}

// A state machine that starts at kSetRate (probe), kOpen (current rate), kIdentify (port already
// open) or kRestore (any other state: only the timers are restored, and the result stays
// kErrBusy). The last result is returned cast to CheckResult.
ovcomm::CheckResult covCommx::CheckComm(int32_t force) {
  DebugLog("CheckComm");
  if (port_ < 1) {
    SpecialMode = 0;
    return ovcomm::CheckFailed(ovcomm::kErrNoPort);
  }
  // A check is running further out: refuse without touching its guard.
  if (SpecialMode != 0) return ovcomm::CheckResult::kRefusedCheckRunning;
  // With force 0, a port that had a transfer less than 10 s ago is not checked again, so a check
  // does not cut into a client's traffic.
  if (force == 0 && last_activity != 0 && std::abs(MonotonicSeconds() - last_activity) < 10)
    return ovcomm::CheckResult::kSkippedRecentlyActive;

  FormCommX* form = formmsg;
  if (form == nullptr) return ovcomm::CheckFailed(ovcomm::kErrBusy);
  int32_t result = ovcomm::kErrBusy;
  const int32_t saved_timeout = TimeOutReceive;
  WindowLog("CheckComm");
  // The three timers are stopped so that their ticks cannot start another check or a quit inside
  // the pumps of the probe; kRestore switches each back to what it was.
  const bool init_was_on = form->TimerInit.Enabled();
  const bool quit_was_on = form->TimerQuit.Enabled();
  const bool scan_was_on = form->TimerScanForPhone.Enabled();
  form->TimerInit.SetEnabled(false);
  form->TimerQuit.SetEnabled(false);
  form->TimerScanForPhone.SetEnabled(false);

  enum class Step { kNextRate, kSetRate, kOpen, kIdentify, kReport, kRestore, kEnd };
  Step step = Step::kRestore;
  int i = -1;
  // A plain serial port whose phone answered at 19200 goes back to 19200 when
  // the faster rates fail, instead of reporting a phone that answered as gone.
  bool answered_at_19200 = false;

  // A closed port is probed from scratch when InitCount is non-zero, no rate is known, or force is
  // 2. Otherwise it opens once at its known rate with i = -1, which means no probing.
  if (ComState == kStateClosed) {
    SpecialMode = 1;
    i = ovcomm::IsInfraredOrBluetooth(ComPortType) ? 1 : 0;
    if (form->InitCount.Value() != 0 || baudrate_ < 1 || force == 2) {
      step = Step::kSetRate;
    } else {
      i = -1;
      step = Step::kOpen;
    }
  } else if (ComState == kStateOpen) {
    i = -1;
    step = Step::kIdentify;
  }

  while (step != Step::kEnd) {
    switch (step) {
      case Step::kNextRate:
        WindowLog("CheckComm 6:" + std::to_string(i) + " " + std::to_string(result));
        if (i < 0 || i >= kLastRateIndex) {
          step = Step::kReport;
          break;
        }
        // For example, 19200 fails at i = 0: i becomes 1, then 2 below, so the next rate tried is
        // 115200.
        if (i == 0 && result != 0) i = 1;
        if (ComPortType == ovcomm::PortKind::kSerial && i == 3) {
          step = Step::kReport;
          break;
        }
        // A plain serial port tries the second 19200 (index 3) only if its phone answered at 19200
        // first.
        if (ComPortType == ovcomm::PortKind::kSerial && i == 2 && !answered_at_19200) {
          step = Step::kReport;
          break;
        }
        ++i;
        step = Step::kSetRate;
        break;

      case Step::kSetRate:
        SetBaudrate(kRates[i]);
        step = Step::kOpen;
        break;

      case Step::kOpen: {
        DebugLog("CurBaudrateToTest:" + std::to_string(i));
        DebugLog("Baudrate:" + std::to_string(baudrate_));
        // A quit requested in the pumps of ComOpen sets UnloadMe. That ends the loop at once,
        // skipping the report and the timer restore.
        UnloadMe = ovcomm::UnloadState::kNormal;
        WindowLog("Open 1");
        // While probing an open port, the port is re-configured at the new rate instead of opened
        // again.
        result = ComOpen(i > 0 && ComState == kStateOpen);
        DebugLog("CommOpen ret:" + std::to_string(result));
        if (UnloadMe != ovcomm::UnloadState::kNormal) {
          step = Step::kEnd;
          break;
        }
        WindowLog("Open Ok");
        // kErrSettings leaves the port open, so the next rate is tried on it.
        if (result == ovcomm::kErrSettings) {
          step = Step::kNextRate;
        } else if (result == 0) {
          step = Step::kIdentify;
        } else {
          // When a probed rate fails to open, the rate is forgotten, so the next open or send
          // probes again.
          if (i >= 0) SetBaudrate(0);
          SpecialMode = 0;
          if (UnloadMe == ovcomm::UnloadState::kNormal) {
            CheckIfAnyAppAttached();
            // A port that no longer opens is a failed check like any other:
            // a phone reported on it (unplugged since) is reported gone.
            step = Step::kReport;
          } else {
            step = Step::kEnd;
          }
        }
        break;
      }

      case Step::kIdentify: {
        SpecialMode = 1;
        TimeOutReceive = 1000;
        if (ComPortType == ovcomm::PortKind::kUnknown && server_.env().port_kind)
          ComPortType = server_.env().port_kind(ovcomm::ComName(port_));
        if (ovcomm::IsInfraredOrBluetooth(ComPortType)) TimeOutReceive = 3000;
        // Stale input is drained first so that it is not read as the phone's answer. The queue
        // timer stops so that no queued request uses the port during identification.
        Drain();
        if (formmsg != nullptr) formmsg->TimerCheckQueue.SetEnabled(false);
        result = CheckComm2(*this, force == 2);
        // With no client attached, CheckComm2's result ends the check without a report.
        if (result == kNobodyAttached) {
          step = Step::kEnd;
          break;
        }
        SpecialMode = 0;
        if (UnloadMe != ovcomm::UnloadState::kNormal) {
          step = Step::kEnd;
          break;
        }
        WindowLog("CheckComm:" + std::to_string(result));
        TimeOutReceive = saved_timeout;
        if (result == 0 && i == 0) answered_at_19200 = true;
        // The caption names the phone only when the manufacturer has more than 2 characters and
        // the model more than 1.
        if (result == 0 && phone.manufacturer.size() > 2 && phone.model.size() > 1 &&
            formmsg != nullptr) {
          formmsg->SetCaption(ovcomm::ComName(port_) + " - " + phone.manufacturer + " " +
                              phone.model + " [" + phone.IMEI + "]");
        }
        // After a success at i = 0 (19200), the check goes on to the faster rates. Any success at
        // i ≥ 1 is the rate kept.
        if (i == -1) {
          WindowLog("CheckComm 5");
          step = Step::kReport;
        } else if (result != 0 || i < 1) {
          step = Step::kNextRate;
        } else {
          step = Step::kReport;
        }
        break;
      }

      case Step::kReport:
        ReportCheck(result);
        SpecialMode = 0;
        // Pumping lets the posted 1475 or 1476 be delivered before the timers resume.
        platform::Pump();
        step = Step::kRestore;
        break;

      case Step::kRestore:
        if (formmsg != nullptr) {
          formmsg->TimerInit.SetEnabled(init_was_on);
          formmsg->TimerQuit.SetEnabled(quit_was_on);
          formmsg->TimerScanForPhone.SetEnabled(scan_was_on);
        }
        step = Step::kEnd;
        break;

      case Step::kEnd:
        break;
    }
  }
  SpecialMode = 0;
  return static_cast<ovcomm::CheckResult>(result);
}

// A non-negative result means a phone answered. The connect indication goes out only when a
// manufacturer or model was read.
void covCommx::ReportCheck(int32_t result) {
  if (result >= 0) {
    // Serial and USB ports start a 5 s close countdown, so a port that was only checked does not
    // stay open.
    if ((ComPortType == ovcomm::PortKind::kSerial || ComPortType == ovcomm::PortKind::kUsb) &&
        formmsg != nullptr)
      formmsg->CloseCountdown.Set(kCloseSecondsAfterCheck);
    if (!phone.manufacturer.empty() || !phone.model.empty()) {
      LastConnectInfo = ConnectString();
      WindowLog("Send Con Ind");
      if (Callerhwnd != 0)
        SendCfmInd(Callerhwnd, ovcomm::WM_ovCommConnectInd, formmsghwnd, 0, LastConnectInfo);
      IndicateToAttached(ovcomm::WM_ovCommConnectInd, LastConnectInfo);
    }
    return;
  }
  // On failure, the caption and rate are reset and an open port is closed.
  if (formmsg != nullptr) formmsg->SetCaption(ovcomm::ComName(port_));
  SetBaudrate(0);
  // After a failed open there is nothing to close, and no client to tell.
  if (ComState != kStateClosed) ComClose(ovcomm::CloseMode::kNow);
  // 1476 goes out only if a 1475 was sent. Clearing LastConnectInfo means the next failed check
  // reports nothing.
  if (!LastConnectInfo.empty()) {
    WindowLog("Send Discon Ind");
    if (Callerhwnd != 0)
      SendCfmInd(Callerhwnd, ovcomm::WM_ovCommDisconnectInd, formmsghwnd, 0, LastConnectInfo);
    IndicateToAttached(ovcomm::WM_ovCommDisconnectInd, LastConnectInfo);
    LastConnectInfo.clear();
  }
}

}  // namespace commx
