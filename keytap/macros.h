// The keypad's seven macro slots: record, replay, stop, rename, delete.
//
// A macro is the list of key numbers that went through
// FormRemote::SendKeyToPhone while it was recorded, kept in the registry
// ("Software\Orvale\Keytap": "m" + slot, its caption "mc" + slot; read from
// the current user, else the local machine; written to the current user).
// Replay sends them again through SendKeyToPhone, one after another at the
// phone's pace (each key waits for its answer) plus kReplayPauseMs; it pumps
// the event loop between keys, so a stop request (the slot's button or F8)
// arrives in the middle of it. Slots are 0..6; captions show 1..7.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "keytap/form_remote.h"

namespace keytap {

inline constexpr int32_t kMacroSlots = 7;
inline constexpr int64_t kReplayPauseMs = 25;
inline constexpr const char* kStopCaption = "&Stop (F8)";

struct MacroButton {
  std::string caption;  // the big button
  bool enabled = true;
  bool small_enabled = true;  // the small menu button beside it
  std::string small_tip;      // "(Ctrl + 1)"
};

// The rename box laid over a big button.
struct RenameBox {
  bool visible = false;
  int32_t slot = -1;  // its tag
  std::string text;
};

class Macros {
 public:
  explicit Macros(FormRemote& form);

  // The keypad picture takes the focus (after a stop, a replay, a menu).
  std::function<void()> focus_keypad;

  // Captions and tips from the registry and the language file (load).
  void Load();
  // The small button or Ctrl+1..7: the menu of this slot opens.
  void OpenMenu(int32_t slot);
  // Menu items on MacroSlot.
  void Record();
  void Rename();
  void Delete();
  // The big button of a slot.
  void ButtonClick(int32_t slot);
  // F8: stops a recording, else a replay.
  void StopKey();
  // The rename box closed: by Enter (or key code 43) with `accept`, by
  // Escape without. The key's character is not to be sent: see
  // SuppressKeyPress of the form.
  void EndRename(bool accept, const std::string& text);

  // The slot's caption as stored: "mc" + slot, else the default caption.
  std::string StoredCaption(int32_t slot) const;
  std::string DefaultCaption(int32_t slot) const;

  const std::array<MacroButton, kMacroSlots>& buttons() const { return buttons_; }
  const RenameBox& rename_box() const { return rename_; }
  int32_t MacroSlot() const { return slot_; }
  bool ReplayRunning() const { return replay_running_; }
  bool StopRequested() const { return stop_requested_; }

 private:
  void StopRecording();
  void Replay(int32_t slot);
  // Every other button disabled, the slot's showing the stop caption.
  void Busy(int32_t slot);
  void Idle(int32_t slot);
  void Focus();

  FormRemote& form_;
  std::array<MacroButton, kMacroSlots> buttons_;
  RenameBox rename_;
  int32_t slot_ = 0;
  int32_t recording_slot_ = -1;
  bool replay_running_ = false;
  bool stop_requested_ = false;
};

// A stored macro's key numbers; an item that is no number is 0 (connect only).
std::vector<int32_t> ParseMacro(const std::string& value);

}  // namespace keytap
