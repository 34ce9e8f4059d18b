/*
 * Keeps the phones window's loaded and visible flags and, while a host is set, a
 * FormPhonesSettings that LoadForm creates once and Unload destroys; the public calls notify the
 * view listener after changing state.
 */
#include "conman/phones_window_model.h"

#include "conman/phone_table.h"
#include "conman/phones_settings.h"

namespace conman {

PhonesWindowModel::PhonesWindowModel() = default;
PhonesWindowModel::~PhonesWindowModel() = default;

void PhonesWindowModel::LoadForm(bool visible) {
  if (host_ == nullptr) return;
  if (form_ == nullptr) {
    form_ = std::make_unique<FormPhonesSettings>(*host_);
    form_->Load(visible);
    // A freshly made form supplies its own ignore text, which replaces any text set before the
    // window was loaded.
    ignore_text_ = form_->ignore_text();
  }
  form_->SetVisible(visible);
}

void PhonesWindowModel::Show() {
  loaded_ = true;
  visible_ = true;
  LoadForm(true);
  Changed();
}

void PhonesWindowModel::Hide() {
  loaded_ = true;
  visible_ = false;
  LoadForm(false);
  Changed();
}

void PhonesWindowModel::Unload() {
  if (form_ != nullptr) form_->Unload();
  form_.reset();
  loaded_ = false;
  visible_ = false;
  Changed();
}

void PhonesWindowModel::Refresh(const PhoneTable& table) {
  if (!loaded_) return;
  ++refresh_count_;
  if (form_ != nullptr) {
    form_->UpdatePhonesList();
    row_count_ = static_cast<int32_t>(form_->rows().size());
  } else {
    // With no form, because no host was set, the row count is simply the table's size.
    row_count_ = table.size();
  }
  Changed();
}

void PhonesWindowModel::SetIgnoreText(const std::string& text) {
  ignore_text_ = text;
  if (form_ != nullptr) form_->SetIgnoreText(text);
  Changed();
}

void PhonesWindowModel::UnpairConfirmed() {
  if (form_ != nullptr) form_->UnpairConfirmed();
  Changed();
}

}  // namespace conman
