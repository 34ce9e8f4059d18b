// The status window of a port object (FormCommX) drawn with Qt: a thin view
// that shows the model's caption, log, lamps and labels, places itself
// where the model says, and hands label clicks and the close box back to
// the model. It decides nothing.
//
// Changes are taken note of at once and drawn from the loop (one refresh
// per round, however many changes came), so a tick that lights a lamp and
// puts it out again without pumping costs no drawing.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "commserver/form_commx.h"

class QLabel;

namespace commx {

// Twips of the form's design to device-independent pixels (15 twips a
// pixel at 96 dpi; Qt scales device-independent pixels for the screen).
inline constexpr int kTwipsPerPixel = 15;
constexpr int TwipsToPixels(int twips) { return twips / kTwipsPerPixel; }

class StatusStrip;

class StatusWindow : public QWidget {
  Q_OBJECT

 public:
  explicit StatusWindow(FormCommX& form);
  // The form is gone: nothing is read from it or handed to it any more.
  void Detach();
  // Draw the model's state at the next round of the loop.
  void ScheduleRefresh();

  // What the window shows now.
  uint32_t ShownLamp(Lamp lamp) const;
  QString ShownLog() const { return text1_->toPlainText(); }
  QString ShownLabel(const QString& name) const;
  QPlainTextEdit* Text1() const { return text1_; }

 signals:
  // A lamp took a new colour on screen (0xRRGGBB); `lamp` is a Lamp.
  void lampShown(int lamp, uint colour);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Refresh();
  void RefreshLog();
  void RefreshLabels();
  void RefreshVisibility();
  void Layout();

  FormCommX* form_;
  QPlainTextEdit* text1_;
  StatusStrip* strip_;
  std::string shown_log_;
  bool refresh_pending_ = false;
  // Redraws wait for the loop: several changes in one handler draw once.
  QTimer refresh_timer_;
};

// The FormCommXView of a window: owns its StatusWindow until the window
// unloads, then hides it and lets Qt delete it from the loop (the unload
// may run inside one of the window's own handlers).
class StatusWindowView : public FormCommXView {
 public:
  explicit StatusWindowView(FormCommX& form);
  ~StatusWindowView() override;
  StatusWindowView(const StatusWindowView&) = delete;
  StatusWindowView& operator=(const StatusWindowView&) = delete;

  void Changed(FormChange what) override;
  int ScreenWidth() const override;
  StatusWindow* window() const { return window_.data(); }

 private:
  QPointer<StatusWindow> window_;
};

// The view of a window being shown, when a display can be reached (the
// process's Qt application is started with the first); null otherwise, and
// the reason goes to the debug log once.
std::unique_ptr<FormCommXView> MakeStatusWindowView(FormCommX& form, const std::string& program);

// From now on every status window of this process that is shown gets a Qt
// view, provided a display can be reached when the first one is shown;
// otherwise the windows stay models and the reason goes to the debug log.
// `program` names the Qt application.
void UseStatusWindowViews(const std::string& program);

}  // namespace commx
