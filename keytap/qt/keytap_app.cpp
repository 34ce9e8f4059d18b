/*
 * Builds the keypad program's objects and wires them together. The comm control's phone events go
 * to FormRemote, the form's window hooks reach the KeypadView through a pointer to view_, and the
 * view's menu callbacks open the about box, the updater or a link. Start loads the form and the
 * macros before syncing and showing the window. The destructor deletes the view first and clears
 * every callback that captured this.
 */
#include "keytap/qt/keytap_app.h"

#include <QApplication>

#include "common/process_subs.h"
#include "keytap/qt/about_box.h"
#include "keytap/qt/links.h"

namespace keytap {

namespace {

// The hooks capture the address of the view pointer, not the view, because the form is built
// before the view exists. Each hook does nothing while the pointer is null, which also covers
// teardown once the destructor has cleared it.
FormRemoteHooks MakeHooks(KeypadBalloons& balloons, KeypadView** view) {
  FormRemoteHooks hooks = balloons.Hooks();
  hooks.adapt_to_key_list = [view](const std::string& key_list) {
    if (*view) (*view)->AdaptToKeyList(key_list);
  };
  hooks.focus_if_active = [view] {
    if (*view && (*view)->isActiveWindow()) (*view)->activateWindow();
  };
  hooks.unload = [view] {
    if (*view && (*view)->isVisible()) (*view)->close();
  };
  return hooks;
}

}  // namespace

// balloons_ and form_ receive callbacks that read view_. view_ is declared earlier and starts
// null, so those callbacks find no view until the body creates it.
KeytapApp::KeytapApp(commctrl::CommControlOptions options, std::string program_dir)
    : program_dir_(std::move(program_dir)),
      control_(std::move(options)),
      link_(control_),
      balloon_(QtBalloonMeasure()),
      balloons_(balloon_, [this] { return view_ ? view_->Geometry() : KeypadGeometry{}; }),
      form_(link_, MakeHooks(balloons_, &view_)),
      macros_(form_),
      keypad_(form_, macros_) {
  LayeredWindowsHere = [] { return WindowsComposited(); };
  balloon_view_ = std::make_unique<BalloonView>(balloon_);
  keypad_.program_dir = program_dir_;
  keypad_.program_files_dir = "/opt";
  keypad_.start_program = [](const std::string& path, const std::string& args) {
    common::ShellEx(path, args, common::kShowNormal);
  };
  control_.PhoneList = [this](const std::string& s) { form_.OnPhoneList(s); };
  control_.PhoneConnected = [this](const std::string& s) { form_.OnPhoneConnected(s); };
  control_.PhoneDisconnected = [this](const std::string& s) { form_.OnPhoneDisconnected(s); };
  control_.PortClosed = [this] { form_.OnPortClosed(); };
  // The view is created last, after the form, macros and keypad it takes by reference.
  view_ = new KeypadView(form_, macros_, keypad_);
  view_->on_about = [this] { ShowAbout(); };
  view_->on_check_update = [this] { CheckForUpdate(program_dir_); };
  view_->on_open_link = [](const QString& target) { ExecApp(target.toStdString()); };
}

// view_ is set to null before the delete, so hooks or the balloon geometry callback running during
// the view's teardown find no view.
KeytapApp::~KeytapApp() {
  KeypadView* view = view_;
  view_ = nullptr;
  delete view;
  balloon_view_.reset();
  LayeredWindowsHere = nullptr;
  control_.PhoneList = nullptr;
  control_.PhoneConnected = nullptr;
  control_.PhoneDisconnected = nullptr;
  control_.PortClosed = nullptr;
}

// The form and the macros load before Sync, so the first shown window already reflects them.
void KeytapApp::Start() {
  form_.Load();
  macros_.Load();
  view_->Sync();
  view_->show();
  form_.SetVisible(true);
}

void KeytapApp::ShowBalloon(int32_t no, int32_t icon) {
  // The balloon's left offset is computed from the view's current geometry, so the view must
  // exist.
  balloons_.ShowBalloon(no, BalloonLeftOffset(no, view_->Geometry()), icon, -1);
}

void KeytapApp::ShowAbout() {
  AboutBox about(view_);
  about.exec();
}

}  // namespace keytap
