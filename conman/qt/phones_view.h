// Puts the phones window on the screen for the manager: follows the
// manager's PhonesWindowModel and makes the Qt window when it is first
// shown, on the display it finds. Without a display nothing is drawn and
// nothing fails: the model runs on, headless, and the reason is logged once.
#pragma once

#include <memory>

#include "conman/phones_window_model.h"

namespace conman {
class Manager;
}

namespace conman_qt {

class PhonesWindow;

class PhonesView {
 public:
  explicit PhonesView(conman::PhonesWindowModel& model);
  ~PhonesView();
  PhonesView(const PhonesView&) = delete;
  PhonesView& operator=(const PhonesView&) = delete;

  // The window while one is drawn; null when headless or not shown yet.
  PhonesWindow* window() const { return window_; }
  // True once a display was looked for and none answered.
  bool headless() const { return headless_; }

 private:
  void Changed();
  void Drop();

  conman::PhonesWindowModel& model_;
  PhonesWindow* window_ = nullptr;
  bool headless_ = false;
};

// For SetPhonesViewAttacher: a view that lives as long as what is returned.
std::shared_ptr<void> AttachPhonesView(conman::Manager& manager);

}  // namespace conman_qt
