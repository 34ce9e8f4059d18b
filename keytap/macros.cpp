/*
 * Manages seven keypad macro slots that record and replay key presses. Record sets the form's
 * RecordingMacro flag so that keys sent through the form collect in its MacroKeys string, and
 * StopRecording saves that string under the slot's registry value. Replay reads the stored comma
 * list, parses it into key numbers and sends them one at a time through the form. Between keys it
 * pumps the event loop, so a nested button click or F8 can set stop_requested_. Busy and Idle
 * bracket both recording and replay, and slot_ (the slot whose menu was opened last) is the slot
 * that Record, Rename and Delete act on.
 */
#include "keytap/macros.h"

#include <cstdlib>

#include "common/lang_files.h"
#include "common/regedit.h"
#include "platform/event_loop.h"

namespace keytap {

namespace {

// Accepts 0 through kMacroSlots - 1, so 0..6.
bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kMacroSlots; }

// Slot 2 is stored as "m2" for its key list and "mc2" for its caption.
std::string MacroName(int32_t slot) { return "m" + std::to_string(slot); }
std::string CaptionName(int32_t slot) { return "mc" + std::to_string(slot); }

// The current user's value, else the local machine's.
std::string ReadSetting(const std::string& name) {
  // An empty current-user value counts as absent, so an empty stored caption falls through to the
  // machine's value, or to nothing.
  std::string value = common::ReadRegValue(common::kHkeyCurrentUser, kKeytapKey, name);
  if (value.empty()) value = common::ReadRegValue(common::kHkeyLocalMachine, kKeytapKey, name);
  return value;
}

// Only spaces and tabs are stripped, at both ends; an empty or all-blank string gives "", e.g. "
// 49\t" gives "49".
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Any item that is not wholly a decimal number gives 0, e.g. "x", "" or "4a", while " 50 " gives
// 50.
int32_t ParseNumber(const std::string& item) {
  const std::string t = Trim(item);
  char* end = nullptr;
  const long n = std::strtol(t.c_str(), &end, 10);
  if (t.empty() || *end != '\0') return 0;
  return static_cast<int32_t>(n);
}

}  // namespace

// Each comma ends an item, so n commas give n + 1 keys: "49,x,,7" gives 49, 0, 0, 7, and a
// trailing comma adds a final 0. Only a wholly empty value gives no keys.
std::vector<int32_t> ParseMacro(const std::string& value) {
  std::vector<int32_t> keys;
  if (value.empty()) return keys;
  size_t from = 0;
  while (true) {
    const size_t at = value.find(',', from);
    // For the last item `at` is npos, which as a length makes substr take the rest of the string.
    keys.push_back(ParseNumber(value.substr(from, at == std::string::npos ? at : at - from)));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  return keys;
}

Macros::Macros(FormRemote& form) : form_(form) {}

// Slot 2 gives "Macro &3" when the language file has no text; the number shown is one-based.
std::string Macros::DefaultCaption(int32_t slot) const {
  std::string text = common::GetLangText("FormRemote", "ovButtonMacro");
  if (text.empty()) text = "Macro";
  return text + " &" + std::to_string(slot + 1);
}

std::string Macros::StoredCaption(int32_t slot) const {
  const std::string caption = ReadSetting(CaptionName(slot));
  return caption.empty() ? DefaultCaption(slot) : caption;
}

// Resets every button to enabled and reloads its caption from storage; recording and replay state
// are left untouched.
void Macros::Load() {
  for (int32_t slot = 0; slot < kMacroSlots; ++slot) {
    MacroButton& b = buttons_[static_cast<size_t>(slot)];
    b.caption = StoredCaption(slot);
    b.enabled = b.small_enabled = true;
    b.small_tip = "(Ctrl + " + std::to_string(slot + 1) + ")";
  }
}

void Macros::OpenMenu(int32_t slot) {
  // An out-of-range slot keeps the previous slot_.
  if (ValidSlot(slot)) slot_ = slot;
}

void Macros::Focus() {
  if (focus_keypad) focus_keypad();
}

// Only the slot's own big button stays enabled, because it now serves as the stop button.
void Macros::Busy(int32_t slot) {
  for (int32_t i = 0; i < kMacroSlots; ++i) {
    MacroButton& b = buttons_[static_cast<size_t>(i)];
    b.enabled = i == slot;
    b.small_enabled = false;
  }
  buttons_[static_cast<size_t>(slot)].caption = kStopCaption;
}

void Macros::Idle(int32_t slot) {
  for (MacroButton& b : buttons_) b.enabled = b.small_enabled = true;
  // The caption is read again from storage instead of being restored, so the stop caption set by
  // Busy is replaced.
  buttons_[static_cast<size_t>(slot)].caption = StoredCaption(slot);
}

void Macros::Record() {
  // Refused while a recording or replay runs. recording_slot_ is kept apart from slot_ so that a
  // menu opened meanwhile cannot redirect the save.
  if (form_.RecordingMacro || replay_running_) return;
  form_.MacroKeys.clear();
  form_.RecordingMacro = true;
  recording_slot_ = slot_;
  Busy(slot_);
}

void Macros::StopRecording() {
  const int32_t slot = recording_slot_;
  // Whatever the form collected is written, even an empty string.
  common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, MacroName(slot), form_.MacroKeys);
  form_.MacroKeys.clear();
  form_.RecordingMacro = false;
  recording_slot_ = -1;
  Idle(slot);
  Focus();
}

void Macros::ButtonClick(int32_t slot) {
  if (!ValidSlot(slot)) return;
  // While recording, clicks on other slots are ignored; only the recording slot's button ends it.
  if (form_.RecordingMacro) {
    if (slot == recording_slot_) StopRecording();
    return;
  }
  Replay(slot);
}

void Macros::StopKey() {
  if (form_.RecordingMacro) {
    StopRecording();
  } else if (replay_running_) {
    stop_requested_ = true;
  }
}

void Macros::Replay(int32_t slot) {
  // A click reaching this point through the loop pumped below only flags the running replay, which
  // ends after its current key.
  if (replay_running_) {
    stop_requested_ = true;
    Focus();
    return;
  }
  stop_requested_ = false;
  replay_running_ = true;
  Busy(slot);
  const std::vector<int32_t> keys = ParseMacro(ReadSetting(MacroName(slot)));
  for (size_t i = 0; i < keys.size(); ++i) {
    // After the first key (which connects when needed) only a live link goes on.
    if (i > 0 && form_.link_state() != LinkState::kConnected) break;
    form_.SendKeyToPhone(keys[i], true);
    // The pumps and the wait run queued events such as a stop click or F8. PumpUntil ends the
    // pause early once the form is closing down.
    platform::Pump();
    platform::PumpUntil([this] { return form_.ClosingDown(); }, kReplayPauseMs);
    platform::Pump();
    if (stop_requested_) {
      // Cleared here and at the start so that a stop request cannot carry over into the next
      // replay.
      stop_requested_ = false;
      break;
    }
    if (form_.ClosingDown()) break;
  }
  Idle(slot);
  replay_running_ = false;
  Focus();
}

void Macros::Rename() {
  rename_.slot = slot_;
  // The rename box opens over slot_, holding its trimmed caption.
  rename_.text = Trim(buttons_[static_cast<size_t>(slot_)].caption);
  rename_.visible = true;
}

void Macros::EndRename(bool accept, const std::string& text) {
  // A second close of an already hidden box does nothing.
  if (!rename_.visible) return;
  rename_.visible = false;
  if (!accept || !ValidSlot(rename_.slot)) return;
  buttons_[static_cast<size_t>(rename_.slot)].caption = text;
  // An accepted empty text is stored as empty, which StoredCaption treats as absent, so the
  // default returns at the next Load.
  common::WriteRegValue(common::kHkeyCurrentUser, kKeytapKey, CaptionName(rename_.slot), text);
}

void Macros::Delete() {
  // Both values are removed, so the caption falls back to the machine's value or the default.
  if (form_.RecordingMacro || replay_running_) return;
  common::DeleteRegValueOrKey(common::kHkeyCurrentUser, kKeytapKey, MacroName(slot_));
  common::DeleteRegValueOrKey(common::kHkeyCurrentUser, kKeytapKey, CaptionName(slot_));
  buttons_[static_cast<size_t>(slot_)].caption = StoredCaption(slot_);
}

}  // namespace keytap
