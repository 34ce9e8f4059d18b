// FormRemote's core: the keypad's state and behaviour without a view.
//
// It keeps the phone list (PhonePicker), the link to the phone through a
// PhoneLink, the echo box, the status bar and the timers TimerInit,
// TimerCheckPhones, TimerLED and TimerStart, and turns key numbers into AT
// commands (SendKeyToPhone -> SendCommand). The view shows what it holds and
// forwards clicks, keys and the comm control's events to it.
//
// Re-entrancy: SendCommand pumps the event loop (after each command and
// while connecting), so timers, events and further keys run nested inside
// it; a nested SendCommand sees LinkState kConnecting and treats it like a
// link. After every pump a closing window (ClosingDown) ends the routine.
// Balloons, focus and the keypad's adaptation to the phone's key list are
// the view's: hooks below, each may be left empty.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "keytap/echo_box.h"
#include "keytap/phone_link.h"
#include "keytap/phone_list.h"
#include "keytap/status_bar.h"
#include "platform/event_loop.h"

namespace keytap {

inline constexpr const char* kKeytapKey = "Software\\Orvale\\Keytap";

enum class LinkState : int32_t { kIdle = 0, kConnecting = 1, kConnected = 2 };

// Balloon icons.
enum BalloonIcon : int32_t {
  kIconNone = 0,
  kIconInformation = 1,
  kIconCritical = 2,
  kIconExclamation = 3,
  kIconQuestion = 4
};
// The balloons the keypad shows.
enum BalloonNo : int32_t {
  kBalloonConnectFailed = 2,
  kBalloonLinkReady = 3,
  kBalloonNoSonyEricsson = 4,
  kBalloonPortInUse = 6,
};
// The connect result that shows kBalloonPortInUse instead of
// kBalloonConnectFailed: the port could not be opened (another program holds it).
inline constexpr int32_t kResultPortInUse = -4;

struct FormRemoteHooks {
  // ShowBalloon(no, icon, count limit; -1 without limit).
  std::function<void(int32_t no, int32_t icon, int32_t count)> show_balloon;
  std::function<void()> close_balloon;
  std::function<void()> fade_balloon;
  // The number of the balloon on screen, 0 for none.
  std::function<int32_t()> balloon_on_screen;
  // The keypad adapts its buttons to the phone's key list.
  std::function<void(const std::string& key_list)> adapt_to_key_list;
  // The window takes the keyboard focus if it is the active window.
  std::function<void()> focus_if_active;
  // A timer found the window closing: unload it.
  std::function<void()> unload;
};

class FormRemote {
 public:
  explicit FormRemote(PhoneLink& link, FormRemoteHooks hooks = {});
  ~FormRemote();
  FormRemote(const FormRemote&) = delete;
  FormRemote& operator=(const FormRemote&) = delete;

  // Form_Load: status bar, placeholder, TimerInit and TimerCheckPhones on.
  void Load();
  // The window shows (TimerStart begins) or hides.
  void SetVisible(bool visible);
  // Close: by the quit button (hides first) or the close box.
  void Close(bool by_quit_button);

  // --- keys and commands ---------------------------------------------------
  void SendKeyToPhone(int32_t key, bool iskeyup);
  void SendCommand(const std::string& text);
  // SendAndReceive; the answer into *received.
  int32_t SendReceive(const std::string& to_send, std::string* received);

  // --- the comm control's events ---------------------------------------------
  void OnPhoneList(const std::string& list);
  void OnPhoneDisconnected(const std::string& device);
  void OnPhoneConnected(const std::string& device);
  void OnPortClosed();

  // --- the phone picker --------------------------------------------------------
  void OnComboPick();
  void OnListItemClick(size_t position);

  // --- status bar ----------------------------------------------------------------
  void SetInfo();
  void SetOVToolTipColors(int32_t what);
  void SetStatusText(int32_t n);

  // --- state -----------------------------------------------------------------------
  LinkState link_state() const { return link_state_; }
  const std::string& ConnectedPhone() const { return connected_phone_; }
  float LastLockCheck() const { return last_lock_check_; }
  const std::string& KeyList() const { return key_list_; }
  int32_t PlayerState() const { return player_state_; }
  bool ClosingDown() const { return closing_down_; }
  bool visible() const { return visible_; }
  const StatusBar& status_bar() const { return status_; }
  int32_t colour_set() const { return colour_set_; }
  uint32_t led_colour() const { return led_colour_; }
  const std::string& timer_start_tag() const { return timer_start_.Tag; }
  PhonePicker& picker() { return picker_; }
  const PhonePicker& picker() const { return picker_; }
  EchoBox& echo() { return echo_; }
  PhoneLink& link() { return link_; }

  // Macro recording (Macros owns it): every key given to SendKeyToPhone
  // is appended while set.
  bool RecordingMacro = false;
  std::string MacroKeys;
  bool ListHasFocus = false;

 private:
  // Pumps for `ms` (0: what is waiting); false when the window is closing.
  bool Yield(int64_t ms);
  // The connect loop and the preparation; the text's answer into *answer.
  // False when it stopped (failure, closing).
  bool ConnectAndPrepare(const std::string& text, std::string* answer);
  // One attempt's connection; the result of SelectPort/Connect.
  int32_t OpenLink(const PhoneRow* row);
  bool Prepare(const std::string& text, std::string* answer);
  void LockCheck();
  void OnTimerInit();
  void OnTimerCheckPhones();
  void OnTimerLED();
  void OnTimerStart();
  // Shows the comm-server failure in the echo box once the client start failed.
  void CheckCommServer();
  void StopTimers();
  void Balloon(int32_t no, int32_t icon, int32_t count);

  PhoneLink& link_;
  FormRemoteHooks hooks_;
  PhonePicker picker_;
  EchoBox echo_;
  StatusBar status_;
  int32_t colour_set_ = kColoursNoPhone;
  uint32_t led_colour_ = kLedIdle;
  bool led_phase_ = false;
  LinkState link_state_ = LinkState::kIdle;
  std::string connected_phone_;
  float last_lock_check_ = 0;
  std::string key_list_;
  int32_t player_state_ = 0;
  bool closing_down_ = false;
  bool visible_ = false;
  bool server_unreachable_ = false;
  bool client_started_ = false;
  platform::FormTimer timer_init_;
  platform::FormTimer timer_check_phones_;
  platform::FormTimer timer_led_;
  platform::FormTimer timer_start_;
};

// The text without its first and last character when it is in parentheses.
std::string WithoutParentheses(const std::string& text);

}  // namespace keytap
