// When the server ends: the main window's watchdog, and the close-with-port
// mark that ends the server with its one port.
#include <cstdlib>

#include "commserver/comm_server.h"
#include "commserver/covcommx.h"
#include "commserver/form_commx.h"

namespace commx {

namespace {
// Every eighth close tick (of any port) looks for the caller and clients.
constexpr int kCloseTicksPerAttachCheck = 8;
// The main window and the one port window.
constexpr size_t kFormsOfOnePort = 2;
}  // namespace

void CommServer::CountCloseTick() {
  if (++close_ticks % kCloseTicksPerAttachCheck == 0) CheckIfAnyAppAttached();
}

bool CommServer::EndWithClosedPort(FormCommX& form) {
  if (!close_with_port) return false;
  close_with_port = false;
  if (LoadedForms().size() > kFormsOfOnePort || AnyObjectBusy()) return false;
  for (FormCommX* other : LoadedForms()) {
    if (other == &form) continue;
    if (other->ovCommXObj != nullptr) other->ovCommXObj->ExitMe();
    other->Unload();
  }
  if (form.ovCommXObj != nullptr) form.ovCommXObj->ExitMe();
  form.Unload();
  return true;
}

void CommServer::ArmWatchdog() {
  if (main_form_ == nullptr || !watchdog_count_) return;
  main_form_->TimerInit.SetEnabled(false);
  watchdog_count_->Set(ovcomm::kWatchdogCount);
  main_form_->TimerInit.SetEnabled(true);
}

void CommServer::Watchdog(FormCommX& main) {
  if (&main != main_form_ || !watchdog_count_ || watchdog_count_->Value() != ovcomm::kWatchdogCount)
    return;
  main.TimerInit.SetEnabled(true);
  main.LabelStatus = std::to_string(LoadedForms().size());
  for (FormCommX* form : LoadedForms()) main.AddText(form->Caption(), true);
  DropGoneClients();
  // A resident server never ends by itself.
  if (main.Mode != ovcomm::FormMode::kMainWindow) return;

  // Callers still alive keep the server.
  std::string rebuilt;
  int alive = 0;
  size_t start = 0;
  const std::string& list = AttachedhWnds;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string entry = list.substr(start, end - start);
    const auto hwnd = static_cast<platform::HWND>(std::strtol(entry.c_str(), nullptr, 10));
    if (hwnd != 0) {
      const std::string title = platform::GetWindowText(hwnd);
      if (CountsAsAlive(title)) {
        ++alive;
        main.AddText(title, true);
        rebuilt += (rebuilt.empty() ? "" : ";") + entry;
      }
    }
    start = end + 1;
  }
  main.AddText("c:" + std::to_string(alive), true);
  AttachedhWnds = rebuilt;
  main.AddText("AttachedhWnds:" + rebuilt, true);
  if (alive > 0) return;

  // A port that is busy or still counting down keeps the server.
  int counting = 0;
  for (FormCommX* form : LoadedForms()) {
    if (form->ovCommXObj == nullptr) continue;
    if (form->ovCommXObj->Busy()) return;
    if (form->TimerQuit.Enabled() || form->TimerClose.Enabled()) ++counting;
  }
  if (counting != 0) return;
  main.TimerInit.SetEnabled(false);
  main.AddText("QUIT!!!!!", true);
  for (const auto& obj : PortObjects) {
    if (obj && (obj->CheckRunning() || obj->Busy())) return;
  }
  UnloadAll();
}

}  // namespace commx
