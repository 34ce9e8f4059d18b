// The phones window (FormPhonesSettings) as a Qt view over its model: the
// two tabs, the device list with its icons and row colours, the button bar
// above it, the tip box, the sliding message box, the legend, the settings
// page and the two pop-up menus. The model decides everything; this widget
// draws its state (Sync) and forwards clicks, keys, dropped files, moves and
// resizes to it. Object names are the controls' names, so that the language
// file reaches them through TranslateForm.
#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "conman/phones_settings.h"

class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QStackedWidget;
class QTimer;
class QTreeWidget;

namespace controls {
class ovButtonBar3;
}

namespace conman_qt {

class PhonesWindow : public QWidget {
  Q_OBJECT

 public:
  // `closed` runs when the user closes the window (LabelClose or the
  // window's close box): the owner unloads the model.
  PhonesWindow(conman::FormPhonesSettings& form, std::function<void()> closed,
               QWidget* parent = nullptr);
  ~PhonesWindow() override;
  PhonesWindow(const PhonesWindow&) = delete;
  PhonesWindow& operator=(const PhonesWindow&) = delete;

  const conman::FormPhonesSettings& form() const { return form_; }
  // Draws the model's state anew.
  void Sync();

  // Parts for tests and screenshots.
  QTreeWidget* list() const { return list_; }
  controls::ovButtonBar3* button_bar() const { return bar_; }
  QMenu* menu(conman::PhonesMenu which) const;
  QFrame* info_box() const { return info_; }
  QFrame* tip_box() const { return tip_box_; }
  QFrame* legend() const { return legend_; }
  QLabel* tab_label(int tab) const { return tabs_.at(static_cast<size_t>(tab)); }
  QCheckBox* search_box(int kind) const;
  QCheckBox* nokia_box(int kind) const;
  QPlainTextEdit* ignore_box() const { return ignores_; }
  QLabel* tip_label() const { return tip_; }
  QLabel* close_label() const { return close_; }
  QLabel* legend_opener() const { return help_; }
  // The menu the model asked for, and where it pops up; the view opens it
  // with exec() unless a test or a screenshot intercepts it here.
  std::function<void(QMenu* menu, QPoint global)> popup_menu;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Build();
  QWidget* BuildPhonesPage();
  QWidget* BuildSettingsPage();
  void BuildMenus();
  void BuildLegend();
  void ApplyLanguage();
  void SyncList();
  void SyncMenus();
  void SyncInfo();
  void PlaceInfo();
  void FitInfoBox();
  void ReportPlace();
  void ShowPopup(QPoint global_under);
  bool HandleKey(QKeyEvent* event);
  bool HandleKeyUp(QKeyEvent* event);
  bool ListMouse(QMouseEvent* event);
  bool ListDrop(QEvent* event);

  conman::FormPhonesSettings& form_;
  std::function<void()> closed_;
  bool syncing_ = false;
  bool placed_ = false;
  std::array<QLabel*, 2> tabs_{};
  QStackedWidget* pages_ = nullptr;
  controls::ovButtonBar3* bar_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QFrame* tip_box_ = nullptr;
  QLabel* tip_ = nullptr;
  QLabel* help_ = nullptr;
  QLabel* legend_link_ = nullptr;
  QFrame* legend_ = nullptr;
  QFrame* info_ = nullptr;
  QLabel* info_text_ = nullptr;
  QTimer* info_follow_ = nullptr;
  std::array<QCheckBox*, 4> search_{};
  std::array<QCheckBox*, 4> nokia_{};
  QWidget* nokia_frame_ = nullptr;
  QPlainTextEdit* ignores_ = nullptr;
  QLabel* close_ = nullptr;
  QMenu* context_menu_ = nullptr;
  QMenu* more_menu_ = nullptr;
};

// Twips of the model to the view's device-independent pixels.
inline constexpr int kTwipsPerPixel = 15;

}  // namespace conman_qt
