/*
 * Runs the keypad form: it turns key presses into AT commands over a PhoneLink, opens and prepares
 * the link on the first key, and keeps the status bar, the phone picker and the echo box in step
 * with the link's events. Load enables the init and phone-check timers; the start timer is armed
 * on the first SetVisible(true), and the LED timer runs only while a port is being opened.
 * link_state_, connected_phone_ and last_lock_check_ are shared by the key, event and timer paths.
 * Yield pumps events in the middle of a command, so those handlers can run inside SendCommand, and
 * the command path checks closing_down_ after pumping.
 */
#include "keytap/form_remote.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/lang_files.h"
#include "common/regedit.h"
#include "common/windows_misc.h"
#include "keytap/key_table.h"

namespace keytap {

namespace {

constexpr int kTimerInitMs = 200;
constexpr int kTimerCheckPhonesMs = 2500;
constexpr int kTimerLedMs = 500;
constexpr int kTimerStartFirstMs = 100;
constexpr int kTimerStartLastMs = 5000;
constexpr int32_t kAnswerTimeoutMs = 1000;
constexpr int32_t kBluetoothTimeoutMs = 5000;
constexpr int32_t kCloseAfterS = 10;
// The wait after the port opens before the "AT" probe.
constexpr int64_t kBeforeProbeMs = 100;
constexpr int64_t kBetweenCommandsMs = 20;
// Seconds between lock checks, measured with SecondsSinceMidnight.
constexpr float kLockCheckEveryS = 30;
constexpr int kCharsetTries = 3;
constexpr int32_t kBalloonTimes = 3;

std::string Placeholder() {
  const std::string text = common::GetLangText("misc", "Msg1");
  // Falls back to kPlaceholderDefault when the language files have no text.
  return text.empty() ? kPlaceholderDefault : text;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string WithoutChar(std::string text, char c) {
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Strips one pair of parentheses only when they enclose the whole text: "(K800i)" gives "K800i",
// "(x" stays as it is, and "()" gives "".
std::string WithoutParentheses(const std::string& text) {
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

FormRemote::FormRemote(PhoneLink& link, FormRemoteHooks hooks)
    : link_(link), hooks_(std::move(hooks)), picker_(Placeholder()) {
  picker_.on_combo_pick = [this] { OnComboPick(); };
  picker_.win_version = common::WinVersionNumber;
  // The timer ticks call back into this form, and the destructor stops all four timers.
  timer_init_.SetOnTick([this] { OnTimerInit(); });
  timer_check_phones_.SetOnTick([this] { OnTimerCheckPhones(); });
  timer_led_.SetOnTick([this] { OnTimerLED(); });
  timer_start_.SetOnTick([this] { OnTimerStart(); });
}

FormRemote::~FormRemote() { StopTimers(); }

void FormRemote::Load() {
  timer_init_.SetInterval(kTimerInitMs);
  timer_init_.SetEnabled(true);
  SetInfo();
  timer_check_phones_.SetInterval(kTimerCheckPhonesMs);
  timer_check_phones_.SetEnabled(true);
  picker_.ShowPlaceholder();
}

void FormRemote::SetVisible(bool visible) {
  const bool shows = visible && !visible_;
  visible_ = visible;
  // Arms the start timer only on a change from hidden to shown while its Tag is still empty, so
  // once its stages have begun, a later show does not restart them.
  if (shows && timer_start_.Tag.empty()) {
    timer_start_.SetInterval(kTimerStartFirstMs);
    timer_start_.SetEnabled(true);
  }
}

void FormRemote::Close(bool by_quit_button) {
  // Set first, so any Yield in progress returns false and the connect or preparation under way
  // stops.
  closing_down_ = true;
  if (by_quit_button) visible_ = false;
  link_.StopClient();
  StopTimers();
  // Lets pending events run between the two StopClient calls.
  platform::Pump();
  const std::string selected = WithoutParentheses(picker_.SelectedText());
  // The placeholder is never saved as the selected phone.
  if (!selected.empty() && selected != picker_.placeholder()) {
    common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "selected", selected);
  }
  link_.StopClient();
  if (hooks_.close_balloon) hooks_.close_balloon();
  StopTimers();
}

void FormRemote::StopTimers() {
  timer_init_.SetEnabled(false);
  timer_check_phones_.SetEnabled(false);
  timer_led_.SetEnabled(false);
  timer_start_.SetEnabled(false);
}

// Pumps once for ms <= 0, otherwise until closing down or until ms have passed. It returns false
// once closing, and callers then stop their command sequence.
bool FormRemote::Yield(int64_t ms) {
  if (ms <= 0) {
    platform::Pump();
  } else {
    platform::PumpUntil([this] { return closing_down_; }, ms);
  }
  return !closing_down_;
}

void FormRemote::Balloon(int32_t no, int32_t icon, int32_t count) {
  if (hooks_.show_balloon) hooks_.show_balloon(no, icon, count);
}

// --- keys ---------------------------------------------------------------------------

void FormRemote::SendKeyToPhone(int32_t key, bool iskeyup) {
  ListHasFocus = false;
  if (hooks_.balloon_on_screen && hooks_.fade_balloon) {
    const int32_t shown = hooks_.balloon_on_screen();
    // Only these balloons fade on a key: 1, link ready and port in use.
    if (shown == 1 || shown == kBalloonLinkReady || shown == kBalloonPortInUse) {
      hooks_.fade_balloon();
    }
  }
  // The paste key is neither recorded nor sent.
  if (key == kKeyPaste) return;
  if (RecordingMacro) {
    // Appends the decimal key code: '1', up and joystick record "49,38,13".
    if (!MacroKeys.empty()) MacroKeys += ",";
    MacroKeys += std::to_string(key);
  }
  // The player key is looked up with the toggled 0/1 state, but that state is kept only when the
  // lookup gives kPlayer.
  const int32_t next_player_state = key == kKeyPlayer ? 1 - player_state_ : player_state_;
  const KeyCommand cmd = LookUpKey(key, iskeyup, key_list_, next_player_state);
  switch (cmd.action) {
    case KeyAction::kIgnore:
      return;
    case KeyAction::kConnectOnly:
      // An empty command only opens and prepares the link.
      SendCommand("");
      break;
    case KeyAction::kPlayer:
      player_state_ = next_player_state;
      echo_.EchoKey(cmd.echo);
      SendCommand(cmd.command);
      // The player case returns before the focus hook, unlike kSend.
      return;
    case KeyAction::kSend:
      echo_.EchoKey(cmd.echo);
      SendCommand(cmd.command);
      break;
  }
  if (!closing_down_ && hooks_.focus_if_active) hooks_.focus_if_active();
}

int32_t FormRemote::SendReceive(const std::string& to_send, std::string* received) {
  received->clear();
  return link_.SendAndReceive(to_send, received);
}

void FormRemote::SendCommand(const std::string& text) {
  picker_.dropped_down = false;
  if (picker_.ShowsPlaceholder()) return;
  const std::string selected = picker_.SelectedText();
  // inner drops the first and last characters, so a selected "(K800i)" still matches a connected
  // "K800i". Any other phone drops the link, so the idle branch below connects to the new one.
  const std::string inner = selected.size() >= 2 ? selected.substr(1, selected.size() - 2) : "";
  if (selected != connected_phone_ && inner != connected_phone_) {
    link_.Disconnect(false);
    OnPortClosed();
  }
  std::string answer;
  if (link_state_ == LinkState::kIdle) {
    SetOVToolTipColors(kColoursIdle);
    SetStatusText(kTextConnecting);
    if (!ConnectAndPrepare(text, &answer)) return;
  } else {
    int32_t result = 0;
    if (!text.empty()) {
      result = SendReceive(text, &answer);
      // A timeout is retried once; a second timeout falls through to the path with no reconnect.
      if (result == kResultTimeout) result = SendReceive(text, &answer);
    }
    if (!visible_) {
      link_.StopClient();
      return;
    }
    // Any other negative result reconnects, and Prepare resends the command afterwards.
    if (result < 0 && result != kResultTimeout) {
      if (!ConnectAndPrepare(text, &answer)) return;
    } else {
      // fabs also catches the drop after midnight, and last_lock_check_ = 0 forces a check on the
      // first command after a connect.
      if (std::fabs(platform::SecondsSinceMidnight() - last_lock_check_) > kLockCheckEveryS) {
        LockCheck();
      }
      SetInfo();
    }
  }
  // Phones without the hang-up key event get the right soft key instead.
  if (Contains(answer, "ERROR") && visible_ && Contains(text, "\":R\"")) {
    std::string ignored;
    SendReceive(FillTemplate(kCmdKeypad, "]"), &ignored);
    // Restarts the lock-check clock after the soft-key command.
    last_lock_check_ = platform::SecondsSinceMidnight();
  }
}

int32_t FormRemote::OpenLink(const PhoneRow* row) {
  int32_t result = 0;
  // A port number takes precedence over an address. With no row nothing is selected and result
  // stays 0, so Connect still runs.
  if (row != nullptr && row->Port != 0) {
    result = link_.SelectPort(row->Port);
  } else if (row != nullptr && !row->Address.empty()) {
    result = link_.SelectPort(row->Address);
  }
  link_.SetTimeout(kAnswerTimeoutMs);
  // The low byte of Flags is the link kind; Bluetooth rows get 5000 ms instead of 1000 ms.
  if (row != nullptr && (row->Flags & 0xFF) == kLinkBluetooth)
    link_.SetTimeout(kBluetoothTimeoutMs);
  link_.SetCloseAfter(kCloseAfterS);
  // A close requested during the pump stops the link before Connect.
  if (!Yield(0)) return result;
  if (result == 0) {
    result = link_.Connect();
    // Connect is retried once on a timeout.
    if (result == kResultTimeout) result = link_.Connect();
  }
  return result;
}

bool FormRemote::ConnectAndPrepare(const std::string& text, std::string* answer) {
  // Two attempts: a port that opens but does not answer the probe is closed at once and opened
  // again.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    last_lock_check_ = 0;
    if (!visible_) return false;
    link_state_ = LinkState::kConnecting;
    SetOVToolTipColors(kColoursIdle);
    SetStatusText(kTextConnecting);
    connected_phone_ = WithoutParentheses(picker_.SelectedText());
    common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, "selected", connected_phone_);
    const PhoneRow* row_ptr = picker_.SelectedRow();
    const PhoneRow row = row_ptr ? *row_ptr : PhoneRow{};  // rows may grow while pumping
    // The LED timer ticks while OpenLink pumps, blinking the status colours until the port opens
    // or fails.
    timer_led_.SetInterval(kTimerLedMs);
    timer_led_.SetEnabled(true);
    const int32_t result = OpenLink(row_ptr ? &row : nullptr);
    timer_led_.SetEnabled(false);
    if (closing_down_) return false;
    if (result < 0) {
      SetOVToolTipColors(kColoursFailed);
      SetStatusText(kTextFailed);
      // The port-in-use balloon passes count -1; every other failure passes kBalloonTimes.
      if (result == kResultPortInUse) {
        Balloon(kBalloonPortInUse, kIconExclamation, -1);
      } else {
        Balloon(kBalloonConnectFailed, kIconExclamation, kBalloonTimes);
      }
      link_state_ = LinkState::kIdle;
      last_lock_check_ = 0;
      return false;
    }
    if (hooks_.close_balloon) hooks_.close_balloon();
    link_state_ = LinkState::kConnected;
    SetInfo();
    if (!Yield(kBeforeProbeMs)) return false;
    std::string probe;
    SendReceive("AT", &probe);
    if (closing_down_) return false;
    // An answered probe goes on to Prepare, which also sends the pending command.
    if (Contains(probe, "OK")) return Prepare(text, answer);
    if (attempt == 2) break;
    link_.Disconnect(true);
    OnPortClosed();
    SetOVToolTipColors(kColoursFailed);
  }
  // The port opened twice and the phone answered neither probe: not a link
  // to show as connected. The next key tries again.
  link_state_ = LinkState::kIdle;
  last_lock_check_ = 0;
  SetOVToolTipColors(kColoursFailed);
  SetStatusText(kTextFailed);
  return false;
}

bool FormRemote::Prepare(const std::string& text, std::string* answer) {
  std::string reply;
  // Turns echo off and asks for verbose errors; the replies are not checked.
  for (const char* command : {"ATE0", "AT+CMEE=2"}) {
    if (!Yield(kBetweenCommandsMs)) return false;
    SendReceive(command, &reply);
  }
  // Up to kCharsetTries tries, stopping at the first reply that contains "OK".
  for (int i = 0; i < kCharsetTries; ++i) {
    if (!Yield(kBetweenCommandsMs)) return false;
    SendReceive("AT+CSCS=\"UTF-8\"", &reply);
    if (Contains(reply, "OK")) break;
  }
  if (!Yield(kBetweenCommandsMs)) return false;
  SendReceive("AT*EKEY=?", &reply);
  // The AT*EKEY=? reply with its quotes removed; LookUpKey maps keys against it.
  key_list_ = WithoutChar(reply, '"');
  if (hooks_.adapt_to_key_list) hooks_.adapt_to_key_list(key_list_);
  // The key that caused the connect is sent only after preparation, so it is not lost.
  if (!text.empty()) {
    if (!Yield(kBetweenCommandsMs)) return false;
    SendReceive(text, answer);
  }
  if (!Yield(kBetweenCommandsMs)) return false;
  LockCheck();
  last_lock_check_ = platform::SecondsSinceMidnight();
  Balloon(kBalloonLinkReady, kIconInformation, kBalloonTimes);
  return !closing_down_;
}

void FormRemote::LockCheck() {
  std::string reply;
  SendReceive("AT+CLCK=\"CS\",2", &reply);
  // Spaces are removed and the reply is upper-cased, so "+clck: 1" matches "CLCK:1"; mode 0 then
  // unlocks.
  if (Contains(Upper(WithoutChar(reply, ' ')), "CLCK:1")) {
    SendReceive("AT+CLCK=\"CS\",0", &reply);
  }
}

// --- events --------------------------------------------------------------------------

void FormRemote::OnPhoneList(const std::string& list) {
  // With no phone in memory, the one saved on the last close or connect is matched again; a saved
  // placeholder is ignored.
  if (connected_phone_.empty()) {
    connected_phone_ = common::ReadRegValue(common::kHkeyCurrentUser, kKeytapKey, "selected");
  }
  if (connected_phone_ == picker_.placeholder()) connected_phone_.clear();
  picker_.win_version = common::WinVersionNumber;
  picker_.UpdateFromList(list);
}

void FormRemote::OnPhoneDisconnected(const std::string& device) { picker_.RemovePhone(device); }

void FormRemote::OnPhoneConnected(const std::string& device) {
  const DeviceFields f = ParseDeviceString(device);
  // Acts only on device strings with at least six fields, a model and an id, and only while no
  // link is open or opening.
  if (f.count < 6 || f.model.empty() || f.id.empty() || link_state_ != LinkState::kIdle) return;
  // Connects only if the picker has a row for that port.
  if (!picker_.SelectByPort(f.port)) return;
  SendCommand("");
}

void FormRemote::OnPortClosed() {
  link_state_ = LinkState::kIdle;
  last_lock_check_ = 0;
  SetInfo();
}

void FormRemote::OnComboPick() {
  if (picker_.ShowsPlaceholder()) return;
  const std::string pick = picker_.combo().text;
  // Picking another phone while linked marks the link idle without disconnecting; SendCommand
  // disconnects on the next key.
  if (link_state_ != LinkState::kIdle && pick != connected_phone_ && !picker_.dropped_down) {
    link_state_ = LinkState::kIdle;
    last_lock_check_ = 0;
    SetInfo();
  }
  // Entries starting with "." or "(" are not connected from the combo box.
  if (pick == connected_phone_ || pick.starts_with(".") || pick.starts_with("(")) {
    SetInfo();
    return;
  }
  SetOVToolTipColors(kColoursIdle);
  // Connects at once only when no phone is remembered yet or the pick is the remembered one.
  if ((connected_phone_.empty() || connected_phone_ == picker_.SelectedText()) &&
      link_state_ == LinkState::kIdle) {
    SendKeyToPhone(kKeyConnectOnly, true);
    // A connect that failed keeps saying why.
    if (link_state_ == LinkState::kIdle && colour_set_ == kColoursFailed) return;
  }
  SetInfo();
}

// A click while linked disconnects first, then connects under the same rule as the combo box.
void FormRemote::OnListItemClick(size_t position) {
  picker_.dropped_down = false;
  if (picker_.ShowsPlaceholder() || position >= picker_.items().size()) return;
  // The click has selected the item in the list; the combo box follows last.
  picker_.SelectItemQuietly(position);
  if (link_state_ != LinkState::kIdle) {
    link_state_ = LinkState::kIdle;
    last_lock_check_ = 0;
    link_.Disconnect(false);
    SetInfo();
  }
  const std::string text = picker_.items()[position].text;
  if (!text.starts_with(".") && !text.starts_with("(")) {
    SetOVToolTipColors(kColoursIdle);
    if ((connected_phone_.empty() || connected_phone_ == text) && link_state_ == LinkState::kIdle) {
      SendKeyToPhone(kKeyConnectOnly, true);
    }
  }
  SetInfo();
  picker_.CopySelectedToCombo();
}

// --- status bar ------------------------------------------------------------------------

void FormRemote::SetOVToolTipColors(int32_t what) {
  Gradient g;
  // An unknown colour set leaves the status bar and colour_set_ unchanged.
  if (!ColourSetGradient(what, &g)) return;
  status_.colours = g;
  colour_set_ = what;
}

void FormRemote::SetStatusText(int32_t n) {
  status_.text_no = n;
  // The text is looked up under a language key built from n, and tag keeps n as text.
  status_.text =
      common::GetLangText("FormRemote", common::LangKey("OVToolTip1", -1, std::to_string(n)));
  status_.tag = std::to_string(n);
}

void FormRemote::SetInfo() {
  // The choice depends on the selected row and on whether a link is open or opening.
  const InfoChoice info = ChooseInfo(picker_.SelectedRow(), link_state_ != LinkState::kIdle);
  SetOVToolTipColors(info.colours);
  SetStatusText(info.text);
}

// --- timers -------------------------------------------------------------------------------

void FormRemote::OnTimerInit() {
  timer_init_.SetEnabled(false);
  if (closing_down_) {
    if (hooks_.unload) hooks_.unload();
    return;
  }
  if (picker_.items().empty()) picker_.ShowPlaceholder();
  // A negative StartClient result marks the comm server unreachable; the notice waits for the
  // start timer's first tick.
  server_unreachable_ = link_.StartClient() < 0;
  client_started_ = true;
  // TimerStart's first run may have come before the client was started.
  if (!timer_start_.Tag.empty()) CheckCommServer();
}

void FormRemote::CheckCommServer() {
  // The notice is shown at most once, and only after the client start has been tried.
  if (client_started_ && server_unreachable_ && !echo_.failure_shown()) {
    echo_.ShowCommServerUnreachable();
  }
}

void FormRemote::OnTimerCheckPhones() {
  if (closing_down_) {
    if (hooks_.unload) hooks_.unload();
    return;
  }
  link_.RefreshPhones();
}

void FormRemote::OnTimerLED() {
  if (closing_down_) {
    if (hooks_.unload) hooks_.unload();
    return;
  }
  // Alternates the connected and idle colours every 500 ms while the port opens.
  led_phase_ = !led_phase_;
  SetOVToolTipColors(led_phase_ ? kColoursConnected : kColoursIdle);
  led_colour_ = led_phase_ ? kLedBlink : kLedIdle;
}

void FormRemote::OnTimerStart() {
  if (closing_down_) {
    timer_start_.SetEnabled(false);
    return;
  }
  // While hidden, a tick does nothing and the timer stays enabled.
  if (!visible_) return;
  // Three stages: the first tick (100 ms) focuses the form and checks the comm server, the second
  // lengthens the interval to 5000 ms, and the third stops the timer and warns when the combo box
  // shows no Sony Ericsson phone.
  if (timer_start_.Tag.empty()) {
    if (hooks_.focus_if_active) hooks_.focus_if_active();
    CheckCommServer();
    timer_start_.Tag = "1";
  } else if (timer_start_.Tag == "1") {
    timer_start_.Tag = "2";
    timer_start_.SetInterval(kTimerStartLastMs);
  } else {
    timer_start_.SetEnabled(false);
    if (!Contains(picker_.combo().text, "Sony Ericsson")) {
      Balloon(kBalloonNoSonyEricsson, kIconInformation, kBalloonTimes);
    }
  }
}

}  // namespace keytap
