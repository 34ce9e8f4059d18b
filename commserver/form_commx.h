// FormCommX: the status window of a port object, and the server's main
// window. A model without any drawing: caption, log (Text1), lamps, labels,
// placement and the window's timers, which drive the port object.
//
// Timer ticks and handlers may run nested inside pumps of other handlers.
// A window object outlives its unloading (the server keeps it until the
// process ends), so a tick that unloads its own window is safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/ovcomm_protocol.h"
#include "platform/event_loop.h"
#include "platform/window.h"

namespace commx {

class CommServer;
class covCommx;

// Lamp colours, 0xRRGGBB.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kDesignColour = 0xF0F0F0;
uint32_t StateColour(int32_t com_state);

// Timer intervals, ms.
constexpr int kInitInterval = 200;        // TimerInit of a port window: the first check
constexpr int kWatchdogInterval = 2500;   // TimerInit of the main window
constexpr int kScanInterval = 1000;       // TimerScanForPhone
constexpr int kQueueInterval = 100;       // TimerCheckQueue
constexpr int kQueueSoonInterval = 10;    // TimerCheckQueue when a request has just arrived
constexpr int kCountdownInterval = 1000;  // TimerQuit and TimerClose count seconds

// A count kept with a timer: the integer the ticks read and write, shown as
// the timer's Tag text (empty when there is none), which is what the log and
// the labels show. The Tag is written only through its count.
class TimerCount {
 public:
  explicit TimerCount(platform::FormTimer& timer) : timer_(&timer) {}
  bool IsSet() const { return value_.has_value(); }
  // The count; 0 when none is set.
  int32_t Value() const { return value_.value_or(0); }
  void Set(int32_t n) {
    value_ = n;
    timer_->Tag = std::to_string(n);
  }
  void Clear() {
    value_.reset();
    timer_->Tag.clear();
  }

 private:
  platform::FormTimer* timer_;
  std::optional<int32_t> value_;
};

class FormCommX {
 public:
  static constexpr int kWidth = 4560;  // twips
  static constexpr int kHeight = 7305;
  static constexpr size_t kLogLimit = 32768;

  explicit FormCommX(CommServer& server);
  ~FormCommX();
  FormCommX(const FormCommX&) = delete;
  FormCommX& operator=(const FormCommX&) = delete;

  // Creates the window (Form_Load): hooks the message handler, fills the
  // status line. False when the window could not be created.
  bool Load();
  // Form_Unload: the window goes, its timers stop.
  void Unload();
  // A close request from the user (Form_QueryUnload); true when it unloaded.
  bool QueryUnload();
  void Terminate() { loaded_ = false; }

  platform::HWND hwnd() const { return hwnd_; }
  bool loaded() const { return loaded_; }

  // Public variables of the form.
  covCommx* ovCommXObj = nullptr;
  ovcomm::FormMode Mode = ovcomm::FormMode::kPortWindow;
  std::string DebugPrefix_;
  bool IsMainWindow() const { return Mode != ovcomm::FormMode::kPortWindow; }

  platform::FormTimer TimerActive;
  platform::FormTimer TimerScanForPhone;
  platform::FormTimer TimerQuit;
  platform::FormTimer TimerInit;
  platform::FormTimer TimerCheckQueue;
  platform::FormTimer TimerReceive;
  platform::FormTimer TimerClose;

  // The counts behind the Tags. A port window's TimerInit holds the scan
  // count until the first check, TimerScanForPhone from then on; a main
  // window's TimerInit holds kWatchdogCount. The quit and close countdowns
  // are seconds left.
  TimerCount InitCount{TimerInit};
  TimerCount ScanCount{TimerScanForPhone};
  TimerCount QuitCountdown{TimerQuit};
  TimerCount CloseCountdown{TimerClose};

  // --- view model ---
  void SetCaption(const std::string& caption);
  const std::string& Caption() const { return caption_; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  int Left() const { return left_; }
  void SetLeft(int left) { left_ = left; }
  const std::string& LogText() const { return text1_; }
  uint32_t Lamp(int shape) const { return lamps_[shape]; }  // 1..7; 0 = ShapeStatus
  std::string LabelQ, LabelC, LabelQueue, LabelStatus, LabelBaud, Labelhwnd;

  void AddText(const std::string& text, bool withtimestamp = true);
  void SetShapeStatus(int32_t status);
  void Paint(int shape, uint32_t colour);
  // Shows or hides this window (a main window: all windows) and places a
  // shown window to the right of the other visible ones.
  void ShowWindows(bool show);
  void AddToQueue(platform::HWND hwnd, uint32_t msg, const std::string& text, int32_t param1);

  void LabelQ_Click();
  void LabelC_Click();
  void LabelBaud_Click();

  // Timer ticks (public so that tests can name them; the timers call them).
  void TimerInit_Timer();
  void TimerScanForPhone_Timer();
  void TimerQuit_Timer();
  void TimerClose_Timer();
  void TimerCheckQueue_Timer();

  // A new port window's timers: the queue and the quit countdown run, the
  // close and receive timers wait.
  void LoadTimers();
  // Empties the Tags of the close, receive and queue timers.
  void ClearTimers();
  void DisableAllTimers();

 private:
  void Watchdog();
  void StartQuitCountdown(const char* log_line);

  CommServer& server_;
  platform::HWND hwnd_ = 0;
  bool loaded_ = false;
  bool visible_ = false;
  int left_ = 0;
  std::string caption_ = "FormovCommX";
  std::string text1_;
  std::array<uint32_t, 8> lamps_{};
};

}  // namespace commx
