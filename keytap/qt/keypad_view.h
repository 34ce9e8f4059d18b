// FormRemote as a Qt window: a thin view over the keypad's models. It
// draws the keypad picture with a button over each key, the phone box and
// its list, the status bar, the echo box, the macro buttons and the menus,
// and forwards clicks, keys (previewed before the controls) and paste to
// the models; a 50 ms refresh copies the models' state into the widgets.
// Texts come from the language file (TranslateForm); a control's
// objectName is its key.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <map>

#include "keytap/keypad_balloons.h"
#include "keytap/keypad_window.h"
#include "keytap/qt/keypad_picture.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QTextEdit;
class QTimer;
class QToolButton;
class QAbstractButton;

namespace controls {
class ovButton3;
class OVToolTip3;
}  // namespace controls

namespace keytap {

class KeyButton;

// The window's picture file in the program's resources.
inline constexpr const char* kKeypadPictureResource = ":/keytap/keypad.svg";

class KeypadView : public QWidget {
  Q_OBJECT

 public:
  KeypadView(FormRemote& form, Macros& macros, KeypadWindow& keypad, QWidget* parent = nullptr);
  ~KeypadView() override;

  // The program's parts outside this window.
  std::function<void()> on_about;
  std::function<void()> on_check_update;
  std::function<void(const QString&)> on_open_link;

  // The keypad's adaptation to the phone's key list (FormRemote's hook).
  void AdaptToKeyList(const std::string& key_list);
  // Copies the models' state into the widgets (also run by the refresh).
  void Sync();
  // Screen twips of the window and phone box, for the balloons.
  KeypadGeometry Geometry() const;
  // Where the picture failed to load; empty when it loaded.
  const QString& picture_error() const { return picture_error_; }

  // A keypad button by its objectName ("ButtonUp", "Button" + index as
  // "Button(5)"), or null.
  QAbstractButton* KeyButtonNamed(const QString& name) const;
  controls::ovButton3* MacroButton(int slot) const { return macro_[slot]; }
  controls::ovButton3* MacroMenuButton(int slot) const { return macro2_[slot]; }
  QMenu* macro_menu() const { return macro_menu_; }
  QMenu* context_menu() const { return context_; }
  QComboBox* phone_box() const { return combo_; }
  controls::OVToolTip3* status_bar() const { return status_; }
  QTextEdit* echo_box() const { return echo_; }
  QWidget* picture_panel() const { return picture_panel_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Build();
  void BuildKeys();
  void BuildMenus();
  void Place();
  void PlaceKeys();
  void ApplyStyle(controls::ovButton3* button, int mode);
  bool PreviewKey(QKeyEvent* key);
  void OpenMacroMenu(int slot);
  void ShowContextMenu(QWidget* below);

  FormRemote& form_;
  Macros& macros_;
  KeypadWindow& keypad_;
  KeypadPicture picture_;
  QString picture_error_;
  bool adapted_ = false;
  KeypadLook look_;
  std::string shown_echo_;
  std::vector<PhoneItem> shown_items_;

  QLabel* title_ = nullptr;
  QComboBox* combo_ = nullptr;
  QToolButton* menu_button_ = nullptr;
  controls::OVToolTip3* status_ = nullptr;
  QWidget* echo_frame_ = nullptr;
  QTextEdit* echo_ = nullptr;
  QWidget* picture_panel_ = nullptr;
  std::map<QString, KeyButton*> keys_;
  std::array<QLabel*, 11> hints_{};
  controls::ovButton3* menu_ov_ = nullptr;
  std::array<controls::ovButton3*, kMacroSlots> macro_{};
  std::array<controls::ovButton3*, kMacroSlots> macro2_{};
  controls::ovButton3* quit_ = nullptr;
  QLabel* info1_ = nullptr;
  QLabel* info2_ = nullptr;
  QToolButton* about_icon_ = nullptr;
  QLineEdit* rename_ = nullptr;
  QMenu* context_ = nullptr;
  QMenu* macro_menu_ = nullptr;
  QTimer* refresh_ = nullptr;
  bool closing_ = false;
};

}  // namespace keytap
