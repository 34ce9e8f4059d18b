// covCommx: one port object, owning one serial port for other programs.
//
// It opens the port, finds the rate at which a phone answers, identifies it,
// queues the requests of its clients and runs them one at a time from its
// window's TimerCheckQueue, answers them, and closes the port and ends itself
// when nobody needs it. Its window (a FormCommX) shows what it does; the
// window's timers call back into the object, which decides.
//
// Re-entrancy: every transfer pumps messages, so handlers and timer ticks run
// nested inside the object's own routines. The guards are the queue run
// (QueueRunActive, and the entry in progress), the running check
// (SpecialMode::kChecking) and the port's ComState; they are private and
// kept by the routines below, never set from outside.
//
// Files: covcommx.cpp (window, open, close, transfers), covcommx_check.cpp
// (CheckComm and its steps), covcommx_queue.cpp (ProcessQueue and Execute*),
// covcommx_messages.cpp (requests in, answers and indications out),
// covcommx_timers.cpp (the ticks of its window's timers, quit and end).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/mem_mapped_file.h"
#include "common/ovcomm_protocol.h"
#include "commserver/com_state.h"
#include "commserver/command_queue.h"
#include "commserver/identify.h"
#include "commserver/stray_input.h"
#include "commserver/timer_count.h"
#include "platform/window.h"

namespace commx {

class CommServer;
class FormCommX;

// Seconds on the monotonic clock (the virtual one in tests). Request ages,
// queue runs and port activity are timed with it, so that nothing is dropped
// or kept busy by mistake when the time of day wraps at midnight.
double MonotonicSeconds();

constexpr int32_t kDefaultCloseAfter = 15;    // s
constexpr int32_t kDefaultQuitExeAfter = 20;  // s

// Time-outs of ComReceive: any negative value waits TimeOutReceive; 0 reads
// what is there and returns (a drain).
constexpr int32_t kWaitTimeOutReceive = -1;
constexpr int32_t kReadOnce = 0;
// The rate a port opens at when none is known yet.
constexpr int32_t kDefaultOpenRate = 115200;

// After a check that found a phone on a serial or USB port, the port closes
// this many seconds later unless a client uses it.
constexpr int32_t kCloseSecondsAfterCheck = 5;

class covCommx : public IdentifyTarget {
 public:
  explicit covCommx(CommServer& server);
  ~covCommx() override;
  covCommx(const covCommx&) = delete;
  covCommx& operator=(const covCommx&) = delete;

  // --- what it is and where it stands ---
  ComState State() const { return state_; }
  int32_t port() const { return port_; }
  int32_t baudrate() const { return baudrate_; }
  // Ignores 0 while a check runs; updates the window's label and log.
  void SetBaudrate(int32_t rate);
  ovcomm::PortKind GetPortType() const { return port_kind_; }
  int32_t GetComPort() const { return port_; }
  // The kind given by the requester (1361's Bluetooth and infrared flags).
  void SetPortType(ovcomm::PortKind kind) { port_kind_ = kind; }
  // Asks the port-kind rule for a kind not known yet.
  void DeterminePortType();
  // As a client's 1428 does; SpecialMode::kChecking holds off the scans.
  void SetSpecialMode(SpecialMode mode) { special_mode_ = mode; }
  bool CheckRunning() const { return special_mode_ == SpecialMode::kChecking; }
  int32_t TimeOutReceive() const { return receive_timeout_ms_; }
  int32_t QuitExeAfter() const { return quit_exe_after_; }
  int32_t CloseAfter() const { return close_after_; }
  // The connect string of the last 1475; empty when none is standing.
  const std::string& LastConnectInfo() const { return last_connect_info_; }
  // A quit was requested or the object is ending.
  bool UnloadRequested() const override { return unload_ != ovcomm::UnloadState::kNormal; }
  // Busy: a queue run that began less than 120 s ago.
  bool Busy() const;

  // --- its window ---
  // The status window; null when the object has none (it ended).
  FormCommX* Window() const { return form_; }
  // Its handle: the port's address for messages, and the sender of every
  // message the object posts. 0 when none was created.
  platform::HWND WindowHandle() const { return form_hwnd_; }
  void ShowCom();
  void HideCom();
  // Places the window `left` twips from the screen's left edge.
  void PlaceWindow(int left);

  // --- set up by the server ---
  // The caller window: receives 1475, 1476 and 1412.
  void SetCaller(platform::HWND caller) { caller_hwnd_ = caller; }
  int32_t SetComPort(int32_t ComportNo);
  // The scan count: how many further checks follow the first one while no
  // phone answers (ovcomm::kEndlessScanCount: for ever).
  void SetScanCount(int32_t count);
  // Starts TimerInit: 200 ms from now the first check runs, if a scan count
  // was set; without one the tick does nothing, and checks come only when
  // asked for (1456, or an open or send of a port whose rate is not known).
  void ArmFirstCheck();
  // Checks the scan still has to run (0 when no scan runs).
  int32_t ScanCount() const;

  // --- the port ---
  // Opens a closed port at the current rate (kDefaultOpenRate when none is
  // known); with `modify`, re-configures an open one. kOk, kErrBusy (opening
  // or not initialised), kErrNoPort, kErrOpenFailed or kErrSettings (the
  // port stays open: try another rate).
  int32_t ComOpen(bool modify);
  // kWhenIdle starts the close countdown; the other modes close at once.
  CloseResult ComClose(ovcomm::CloseMode mode);
  // Closes at once (no countdown) and re-arms the close countdown.
  void ClosePort();
  // Transfers: kOk, kErrNotOpen, kErrBusy (another transfer or an open is
  // under way), or kErrNothing when the write failed. They pump messages.
  int32_t ComSend(const std::string& StringToSend);
  int ComSendReceive(const std::string& StringToSend, std::string* ReceivedString) override;
  // `timeout` in ms, or kWaitTimeOutReceive, or kReadOnce.
  int32_t ComReceive(std::string* ReceivedString, int32_t timeout);
  // The connection check: probes the rates of a closed port (or identifies
  // at the rate of an open one), reports 1475 or 1476, and says what it came
  // to. Refuses to nest.
  ovcomm::CheckResult CheckComm(ovcomm::CheckForce force);

  // --- requests and answers ---
  int32_t AddToQueue1(platform::HWND hwnd, uint32_t cmd, const std::string& StringToSend,
                      int32_t param1);
  int32_t MsgCommSend(platform::HWND hwnd, uint32_t msg, int32_t lp);
  int32_t SendCfmInd(platform::HWND hwnd, uint32_t cfm, platform::HWND SenderhWnd, int32_t param1,
                     const std::string& StringToSend);
  // Posts to every attached client but the caller.
  void IndicateToAttached(uint32_t cfm, const std::string& text);
  // Runs the queued requests; the window's TimerCheckQueue calls it.
  int32_t ProcessQueue();
  // Forgets the waiting requests of a client window that is gone; returns
  // how many were dropped.
  int DropRequestsOf(platform::HWND hwnd) { return queue_.DropRequestsOf(hwnd); }
  // Requests waiting in the queue.
  int PendingRequests() const { return queue_.Pending(); }

  // --- the ticks of its window's timers: the window calls them while it is
  // loaded, and each may end the object and unload the window ---
  // TimerInit: the first check; a scan count moves on to the scan.
  TickEnd FirstCheckTick();
  // TimerScanForPhone: one more check while the scan count lasts.
  TickEnd ScanTick();
  // TimerClose: one second of the close countdown; closes at 0.
  TickEnd CloseTick();
  // TimerQuit: one second of the quit countdown; ends the object at 0.
  TickEnd QuitTick();

  // --- ending ---
  QuitResult StartQuit(ovcomm::QuitMode mode);
  void ExitMe();
  // The process ends now: closes the port without draining it, its own
  // settings and lock given back, as the system would at a process's end.
  void GiveBackDevice();

  // --- logs ---
  void WindowLog(const std::string& text);
  void DebugLog(const std::string& text) override;

  // --- IdentifyTarget ---
  void Drain() override;
  bool CheckIfAnyAppAttached() override;
  void DisableQuitTimer() override;
  ovcomm::PortKind PortType() const override { return port_kind_; }
  void SetTimeOutReceive(int32_t ms) override { receive_timeout_ms_ = ms; }
  void PumpMessages() override;
  void SleepMs(int ms) override;
  PhoneIdentity& Identity() override { return phone_; }

 private:
  // --- queue (covcommx_queue.cpp) ---
  enum class Outcome { kDone, kDelayed, kLeave };
  void AddToQueue(const QueueEntry& entry);
  bool QueueRunActive() const { return queue_run_started_ != 0; }
  void BeginQueueRun();
  void EndQueueRun() { queue_run_started_ = 0; }
  void MarkInProgress() { entry_in_progress_ = queue_.ReadIndex(); }
  void PauseQuitCountdownForRun();
  void ShowQueueIndices();
  void FinishEntry(const QueueEntry& entry);
  void PostponeEntry(const QueueEntry& entry);
  void LeaveAfterQuit(const QueueEntry& entry);
  Outcome Execute(QueueEntry& entry);
  Outcome ExecuteOpen(QueueEntry& entry);
  Outcome ExecuteClose(QueueEntry& entry);
  Outcome ExecuteSend(QueueEntry& entry);
  Outcome ExecuteReceive(QueueEntry& entry);
  Outcome ExecuteCheck(QueueEntry& entry);
  int32_t OpenOrProbe();
  void AwaitOwedAnswer();

  // --- the check (covcommx_check.cpp) ---
  // One check's progress: the index into the rate list (kCurrentRate: no
  // probing, the rate as it is) and the result so far.
  struct CheckRun {
    ovcomm::CheckForce force;
    int rate = 0;
    int32_t result = ovcomm::kErrBusy;
    // A plain serial port whose phone answered at 19200 goes back to 19200
    // when the faster rates fail.
    bool answered_at_19200 = false;
  };
  // Where a step of the check leads.
  enum class CheckStep { kNextRate, kReport, kNothingToReport, kAbandon };
  struct PausedTimers {
    bool init = false, quit = false, scan = false;
  };
  bool RecentlyActive() const;
  PausedTimers PauseCheckTimers();
  void ResumeCheckTimers(const PausedTimers& paused);
  CheckStep ProbeRates(CheckRun& run);
  bool NextRate(CheckRun& run);
  CheckStep OpenAtRate(CheckRun& run);
  CheckStep Identify(CheckRun& run);
  void ReportCheck(int32_t result);
  void ReportPhoneFound();
  void ReportPhoneGone();
  std::string ConnectString() const;

  // --- the port (covcommx.cpp) ---
  int32_t ComSendReceive(const std::string& text, std::string* answer, int32_t timeout);
  void ShowState(ComState state);
  void PauseCloseCountdown();
  void RestartCloseCountdown();
  void DoClose2(bool fast);
  void CreateStatusWindow();
  common::cMemMappedFile* MainChannel();
  void MarkActivity();

  // --- ticks and ending (covcommx_timers.cpp) ---
  void StopPhoneScan();
  void RestartQuitCountdown(const char* log_line);
  void ContinueScanAfter(ovcomm::CheckResult check);

  // The counts the window's timers show as their Tags; they come and go
  // with the window.
  struct WindowCounts {
    explicit WindowCounts(FormCommX& form);
    TimerCount first_check;  // TimerInit: the scan count until the first check
    TimerCount scan;         // TimerScanForPhone: the scan count from then on
    TimerCount quit;         // TimerQuit: seconds until the object ends
    TimerCount close;        // TimerClose: seconds until the port closes
  };

  CommServer& server_;
  FormCommX* form_ = nullptr;
  std::unique_ptr<WindowCounts> counts_;  // set while form_ is
  platform::HWND form_hwnd_ = 0;
  platform::HWND caller_hwnd_ = 0;
  std::unique_ptr<common::cMemMappedFile> main_channel_;  // "ovCommMain"
  std::string debug_prefix_ = "[COM0]";

  int32_t port_ = 0;
  ovcomm::PortKind port_kind_ = ovcomm::PortKind::kUnknown;
  int32_t baudrate_ = 0;
  ComState state_ = ComState::kNotInitialised;
  SpecialMode special_mode_ = SpecialMode::kNone;
  ovcomm::UnloadState unload_ = ovcomm::UnloadState::kNormal;
  int32_t receive_timeout_ms_ = 2000;
  int32_t close_after_ = kDefaultCloseAfter;
  int32_t quit_exe_after_ = kDefaultQuitExeAfter;
  double last_activity_ = 0;  // MonotonicSeconds() of the last transfer; 0 = none

  PhoneIdentity phone_;
  std::string last_connect_info_;

  CommandQueue queue_;
  double queue_run_started_ = 0;  // MonotonicSeconds() when the run began; 0 = none
  int entry_in_progress_ = -1;    // ring index whose execution has not finished
  QueueEntry last_entry_;         // the entry finished last

  // What the device sends outside the answers to commands: logged, never
  // given to a command; unsolicited result codes go to the attached clients.
  StrayInput stray_{[this](const std::string& line) {
                      DebugLog(line);
                      WindowLog(line);
                    },
                    [this](const std::string& line) {
                      IndicateToAttached(ovcomm::WM_ovCommUnsolicitedInd, line);
                    }};
};

}  // namespace commx
