// What the manager needs of its phones window: whether it is loaded and
// shown, and a rebuild of its list when the table changed. While loaded it
// holds the window's model (FormPhonesSettings), made on load over the
// manager's PhonesSettingsHost and dropped on unload; a view draws that.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace conman {

class PhoneTable;
class PhonesSettingsHost;
class FormPhonesSettings;

class PhonesWindowModel {
 public:
  PhonesWindowModel();
  ~PhonesWindowModel();
  PhonesWindowModel(const PhonesWindowModel&) = delete;
  PhonesWindowModel& operator=(const PhonesWindowModel&) = delete;

  // The manager the window's commands go to; without one the window is
  // only a loaded/visible record.
  void SetHost(PhonesSettingsHost* host) { host_ = host; }
  // A view is told after every change made from outside it: shown,
  // hidden, unloaded, list rebuilt, ignore text, message box cut short.
  void SetViewListener(std::function<void()> changed) { changed_ = std::move(changed); }

  bool loaded() const { return loaded_; }
  bool visible() const { return visible_; }
  // Loads the window if needed, shows it and brings it to the front (1442).
  void Show();
  // Hides the window; a window that is not loaded gets loaded, hidden (1443).
  void Hide();
  // The window goes (closed, or the manager ends).
  void Unload();
  // Rebuilds the list from the table (only while loaded).
  void Refresh(const PhoneTable& table);
  // Shows the ignore list text in the settings page.
  void SetIgnoreText(const std::string& text);
  const std::string& ignore_text() const { return ignore_text_; }
  // An unpairing confirmation cuts a long wait of the message box short.
  void UnpairConfirmed();
  // How often the list was rebuilt, and the rows of the last rebuild.
  int32_t refresh_count() const { return refresh_count_; }
  int32_t row_count() const { return row_count_; }
  // The model while loaded with a host; null otherwise.
  FormPhonesSettings* form() { return form_.get(); }

 private:
  void LoadForm(bool visible);

  void Changed() const {
    if (changed_) changed_();
  }

  PhonesSettingsHost* host_ = nullptr;
  std::function<void()> changed_;
  std::unique_ptr<FormPhonesSettings> form_;
  bool loaded_ = false;
  bool visible_ = false;
  int32_t refresh_count_ = 0;
  int32_t row_count_ = 0;
  std::string ignore_text_;
};

}  // namespace conman
