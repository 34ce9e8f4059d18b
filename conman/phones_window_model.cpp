#include "conman/phones_window_model.h"

#include "conman/phone_table.h"

namespace conman {

void PhonesWindowModel::Show() {
  loaded_ = true;
  visible_ = true;
}

void PhonesWindowModel::Hide() {
  loaded_ = true;
  visible_ = false;
}

void PhonesWindowModel::Unload() {
  loaded_ = false;
  visible_ = false;
}

void PhonesWindowModel::Refresh(const PhoneTable& table) {
  if (!loaded_) return;
  ++refresh_count_;
  row_count_ = table.size();
}

}  // namespace conman
