// FormAbout: the version and build, and the links of the language file
// (web pages open through ExecApp, the mail address as "mailto:"). Closes
// by "OK" or Escape; centred on the keypad window.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;

namespace keytap {

class AboutBox : public QDialog {
 public:
  explicit AboutBox(QWidget* keypad);
  // Opens a link (ExecApp); tests replace it.
  std::function<void(const QString&)> open_link;
  QLabel* version_label() const { return version_; }
  QLabel* build_label() const { return build_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* version_ = nullptr;
  QLabel* build_ = nullptr;
  QLabel* web_ = nullptr;
  QLabel* mail_ = nullptr;
  QLabel* maker_ = nullptr;
};

}  // namespace keytap
