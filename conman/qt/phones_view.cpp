#include "conman/qt/phones_view.h"

#include <QApplication>
#include <string>

#include "common/debug.h"
#include "conman/manager.h"
#include "conman/phones_settings.h"
#include "conman/qt/phones_window.h"
#include "platform/qt/gui_start.h"

namespace conman_qt {

PhonesView::PhonesView(conman::PhonesWindowModel& model) : model_(model) {
  model_.SetViewListener([this] { Changed(); });
  Changed();
}

PhonesView::~PhonesView() {
  model_.SetViewListener({});
  delete window_;
}

void PhonesView::Drop() {
  if (window_ == nullptr) return;
  window_->hide();
  // The close may come from inside the window's own handlers.
  window_->deleteLater();
  window_ = nullptr;
}

void PhonesView::Changed() {
  conman::FormPhonesSettings* form = model_.form();
  if (window_ != nullptr && (form == nullptr || &window_->form() != form)) Drop();
  if (form == nullptr) return;
  if (window_ == nullptr) {
    // Made when first shown; a window loaded hidden needs no widget yet.
    if (!model_.visible() || headless_) return;
    std::string why_not;
    // An application made by the program (tests, tools) is used as it is.
    if (QApplication::instance() == nullptr && !platform::StartGui("ovConMan", &why_not)) {
      headless_ = true;
      common::DebugOut("phones window: " + why_not);
      return;
    }
    window_ = new PhonesWindow(*form, [this] { model_.Unload(); });
  }
  window_->Sync();
  if (model_.visible()) {
    window_->show();
    window_->raise();
    window_->activateWindow();
  } else {
    window_->hide();
  }
}

std::shared_ptr<void> AttachPhonesView(conman::Manager& manager) {
  return std::make_shared<PhonesView>(manager.phones_window());
}

}  // namespace conman_qt
