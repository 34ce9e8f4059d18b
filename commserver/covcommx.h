// covCommx: one port object, owning one serial port for other programs.
//
// It opens the port, finds the rate at which a phone answers, identifies it,
// queues the requests of its clients and runs them one at a time from its
// window's TimerCheckQueue, answers them, and closes the port and ends itself
// when nobody needs it. Every transfer pumps messages, so its routines run
// nested; ProcessQueueIsActive, the entry in progress and SpecialMode are the
// guards. Other processes reach the public members through the messages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/mem_mapped_file.h"
#include "common/ovcomm_protocol.h"
#include "commserver/command_queue.h"
#include "commserver/identify.h"
#include "commserver/stray_input.h"
#include "platform/window.h"

namespace commx {

class CommServer;
class FormCommX;

// ComState values.
constexpr int32_t kStateNotInitialised = 0;
constexpr int32_t kStateClosed = 1;
constexpr int32_t kStateOpening = 2;
constexpr int32_t kStateOpen = 3;
constexpr int32_t kStateSending = 4;
constexpr int32_t kStateReceiving = 5;

// Seconds on the monotonic clock (the virtual one in tests). Request ages,
// queue runs and port activity are timed with it, so that nothing is dropped
// or kept busy by mistake when the time of day wraps at midnight.
double MonotonicSeconds();

// Results of ComClose.
constexpr int32_t kCloseScheduled = 1;  // the close countdown runs
constexpr int32_t kClosed = 2;
// Results of StartQuit.
constexpr int32_t kQuitDone = 2;
constexpr int32_t kQuitNotYet = -1;  // the port is busy: ask again later

constexpr int32_t kDefaultCloseAfter = 15;    // s
constexpr int32_t kDefaultQuitExeAfter = 20;  // s

// After a check that found a phone on a serial or USB port, the port closes
// this many seconds later unless a client uses it.
constexpr int32_t kCloseSecondsAfterCheck = 5;

class covCommx : public IdentifyTarget {
 public:
  explicit covCommx(CommServer& server);
  ~covCommx() override;
  covCommx(const covCommx&) = delete;
  covCommx& operator=(const covCommx&) = delete;

  // --- fields ---
  double ProcessQueueIsActive = 0;  // MonotonicSeconds() when the queue run began; 0 = none
  platform::HWND Callerhwnd = 0;
  int32_t TimeOutReceive = 2000;  // ms
  int32_t SpecialMode = 0;
  ovcomm::PortKind ComPortType = ovcomm::PortKind::kUnknown;
  PhoneIdentity phone;  // IMEI, manufacturer, model, PhoneType
  FormCommX* formmsg = nullptr;
  platform::HWND formmsghwnd = 0;
  std::unique_ptr<common::cMemMappedFile> MemMappedFileMain;
  ovcomm::UnloadState UnloadMe = ovcomm::UnloadState::kNormal;
  std::string debug_prefix = "[COM0]";
  int32_t CloseAfter = kDefaultCloseAfter;
  int32_t QuitExeAfter = kDefaultQuitExeAfter;
  double last_activity = 0;  // MonotonicSeconds() of the last transfer; 0 = none
  int32_t ComState = kStateNotInitialised;
  CommandQueue queue;
  QueueEntry last_entry;
  int entry_in_progress = -1;
  std::string LastConnectInfo;

  int32_t baudrate() const { return baudrate_; }
  // Ignores 0 while SpecialMode is 1; updates the window's label and log.
  void SetBaudrate(int32_t rate);
  int32_t port() const { return port_; }

  // --- public members ---
  void ShowCom();
  void HideCom();
  ovcomm::PortKind GetPortType() const { return ComPortType; }
  int32_t GetComPort() const { return port_; }
  int32_t SetComPort(int32_t ComportNo);
  int32_t ComOpen(bool modify);
  int32_t ComClose(ovcomm::CloseMode mode);
  int32_t ComClose(int32_t force) { return ComClose(static_cast<ovcomm::CloseMode>(force)); }
  int32_t ComSend(const std::string& StringToSend);
  int ComSendReceive(const std::string& StringToSend, std::string* ReceivedString) override;
  int32_t ComReceive(std::string* ReceivedString, int32_t timeout);
  ovcomm::CheckResult CheckComm(int32_t force);
  ovcomm::CheckResult CheckComm(ovcomm::CheckForce force) {
    return CheckComm(static_cast<int32_t>(force));
  }
  void ExitMe();
  int32_t AddToQueue1(platform::HWND hwnd, uint32_t cmd, const std::string& StringToSend,
                      int32_t param1);
  int32_t MsgCommSend(platform::HWND hwnd, uint32_t msg, int32_t lp);
  int32_t SendCfmInd(platform::HWND hwnd, uint32_t cfm, platform::HWND SenderhWnd, int32_t param1,
                     const std::string& StringToSend);

  // --- used by the window and the server ---
  int32_t ProcessQueue();
  int32_t StartQuit(ovcomm::QuitMode mode);
  int32_t StartQuit(int32_t mode) { return StartQuit(static_cast<ovcomm::QuitMode>(mode)); }
  void ClosePort();
  void IndicateToAttached(uint32_t cfm, const std::string& text);
  void StopPhoneScan();
  void ShowState(int32_t state);
  // Busy: a queue run that began less than 120 s ago.
  bool Busy() const;
  void WindowLog(const std::string& text);
  void DebugLog(const std::string& text) override;

  // --- IdentifyTarget ---
  void Drain() override;
  bool UnloadRequested() const override { return UnloadMe != ovcomm::UnloadState::kNormal; }
  bool CheckIfAnyAppAttached() override;
  void DisableQuitTimer() override;
  ovcomm::PortKind PortType() const override { return ComPortType; }
  void SetTimeOutReceive(int32_t ms) override { TimeOutReceive = ms; }
  void PumpMessages() override;
  void SleepMs(int ms) override;
  PhoneIdentity& Identity() override { return phone; }

 private:
  enum class Outcome { kDone, kDelayed, kLeave };
  int32_t ComSendReceive(const std::string& text, std::string* answer, int32_t timeout);
  void AddToQueue(const QueueEntry& entry);
  Outcome Execute(QueueEntry& entry);
  Outcome ExecuteOpen(QueueEntry& entry);
  Outcome ExecuteClose(QueueEntry& entry);
  Outcome ExecuteSend(QueueEntry& entry);
  Outcome ExecuteReceive(QueueEntry& entry);
  int32_t OpenOrProbe();
  void AwaitOwedAnswer();
  void DoClose2(bool fast);
  void CreateStatusWindow();
  void RestartQuitCountdown(const char* log_line);
  void MarkActivity();
  void ReportCheck(int32_t result);
  std::string ConnectString() const;

  CommServer& server_;
  // What the device sends outside the answers to commands: logged, never
  // given to a command.
  StrayInput stray_{[this](const std::string& line) {
    DebugLog(line);
    WindowLog(line);
  }};
  int32_t baudrate_ = 0;
  int32_t port_ = 0;
};

}  // namespace commx
