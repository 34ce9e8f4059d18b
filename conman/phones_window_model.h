// What the manager needs of its phones window: whether it is loaded and
// shown, and a rebuild of its list when the table changed. The window
// itself (its list, tabs, buttons) is drawn by a view over this model.
#pragma once

#include <cstdint>
#include <string>

namespace conman {

class PhoneTable;

class PhonesWindowModel {
 public:
  bool loaded() const { return loaded_; }
  bool visible() const { return visible_; }
  // Loads the window if needed, shows it and brings it to the front (1442).
  void Show();
  // Hides the window; a window that is not loaded gets loaded, hidden (1443).
  void Hide();
  // The window goes (when the manager ends).
  void Unload();
  // Rebuilds the list from the table (only while loaded).
  void Refresh(const PhoneTable& table);
  // Shows the ignore list text in the settings page.
  void SetIgnoreText(const std::string& text) { ignore_text_ = text; }
  const std::string& ignore_text() const { return ignore_text_; }
  // How often the list was rebuilt, and the rows of the last rebuild.
  int32_t refresh_count() const { return refresh_count_; }
  int32_t row_count() const { return row_count_; }

 private:
  bool loaded_ = false;
  bool visible_ = false;
  int32_t refresh_count_ = 0;
  int32_t row_count_ = 0;
  std::string ignore_text_;
};

}  // namespace conman
