// The keypad program's parts, built in order and wired to each other: the
// comm control and its PhoneLink, the balloon window and its view, the
// keypad's core (FormRemote, Macros, KeypadWindow) and its window. The
// program and the window tests build one of these.
#pragma once

#include <memory>
#include <string>

#include "commctrl/comm_control.h"
#include "keytap/balloon_window.h"
#include "keytap/comm_control_link.h"
#include "keytap/form_remote.h"
#include "keytap/keypad_balloons.h"
#include "keytap/keypad_window.h"
#include "keytap/macros.h"
#include "keytap/qt/balloon_view.h"
#include "keytap/qt/keypad_view.h"

namespace keytap {

class KeytapApp {
 public:
  // `program_dir`: where the driver installer and the updater are looked for.
  KeytapApp(commctrl::CommControlOptions options, std::string program_dir);
  ~KeytapApp();
  KeytapApp(const KeytapApp&) = delete;
  KeytapApp& operator=(const KeytapApp&) = delete;

  // Form_Load and show: the timers start, the client attaches on TimerInit.
  void Start();
  // Shows a numbered balloon beside the phone box, without a count limit.
  void ShowBalloon(int32_t no, int32_t icon);
  // Shows the about box (modal).
  void ShowAbout();

  KeypadView& view() { return *view_; }
  BalloonView& balloon_view() { return *balloon_view_; }
  FormRemote& form() { return form_; }
  Macros& macros() { return macros_; }
  BalloonWindow& balloon() { return balloon_; }
  commctrl::CommControl& control() { return control_; }

 private:
  std::string program_dir_;
  commctrl::CommControl control_;
  CommControlLink link_;
  BalloonWindow balloon_;
  std::unique_ptr<BalloonView> balloon_view_;
  KeypadView* view_ = nullptr;  // owned by Qt once built; deleted here
  KeypadBalloons balloons_;
  FormRemote form_;
  Macros macros_;
  KeypadWindow keypad_;
};

}  // namespace keytap
