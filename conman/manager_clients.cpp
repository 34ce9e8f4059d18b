// The client programs' requests to the manager: attach, detach, and open a
// port by number or by a phone's identity.
//
// Rows of clients whose window is gone. A client that ends without
// detaching (killed, crashed) leaves its rows behind. They are dropped by
// DropGoneClients, which runs before every attachment (a new window may
// have been given the dead one's handle, and must not inherit its rows)
// and is meant for the idle check as well. Until then such a row costs
// only posts that fail; its output mapping is released with it.
#include <string>

#include "common/debug.h"
#include "common/ovcomm_protocol.h"
#include "conman/manager.h"
#include "platform/window.h"

namespace conman {

void Manager::AnswerOpen(platform::HWND client, int32_t code) {
  common::DebugOut("open request of " + std::to_string(client) +
                   " refused: " + std::to_string(code));
  platform::PostMessage(client, ovcomm::WM_ovCommOpenCfm, client, code);
}

int32_t Manager::DropGoneClients() {
  int32_t dropped = 0;
  // From the end: freeing the last row shortens the table.
  for (int32_t a = apps_.size() - 1; a >= 0; --a) {
    const platform::HWND client = apps_.at(a).ClientWindow;
    if (client == 0 || !WindowGone(client)) continue;
    common::DebugOut("client window " + std::to_string(client) + " is gone: its row is dropped");
    apps_.Free(a);
    ++dropped;
  }
  return dropped;
}

void Manager::AttachApp(platform::HWND client, platform::LPARAM name_position) {
  common::DebugOut("AttachApp", common::kDebugEntry);
  if (client != 0) {
    DropGoneClients();
    const std::string name = ReadStringFromMemMappedFile(name_position);
    apps_.Add(client, name);
    common::DebugOut("attached " + std::to_string(client) + " \"" + name + "\"");
    platform::PostMessage(client, ovcomm::WM_ovCommAttachCfm, 0, 0);
    IssueAllDevices(client, -1);
  }
  common::DebugOut("AttachApp", common::kDebugExit);
}

void Manager::DetachApp(platform::HWND client) {
  common::DebugOut("DetachApp", common::kDebugEntry);
  bool found = false;
  for (int32_t a = apps_.size() - 1; client != 0 && a >= 0; --a) {
    if (apps_.at(a).ClientWindow != client) continue;
    found = true;
    const int32_t port = apps_.at(a).Port;
    const int32_t index = port != 0 ? GetPortIndex(port) : -1;
    if (index >= 0 && table_.at(index).PortWindow != 0) {
      platform::PostMessage(table_.at(index).PortWindow, ovcomm::WM_ovCommClose, 0,
                            ovcomm::ToLParam(ovcomm::CloseMode::kWhenIdle));
    }
    apps_.Free(a);
  }
  if (found) {
    platform::PostMessage(client, ovcomm::WM_ovCommDetachCfm, 0, 0);
    CheckIfAnyAppAttached();
  } else {
    common::DebugOut("DetachApp: " + std::to_string(client) + " is not attached");
  }
  common::DebugOut("DetachApp", common::kDebugExit);
}

void Manager::OpenComPort(platform::HWND client, int32_t port) {
  common::DebugOut("OpenComPort", common::kDebugEntry);
  if (apps_.GetAttachedAppIndex(client) < 0) {
    AnswerOpen(client, ovcomm::kErrNotAttached);
  } else {
    const int32_t index = StartScanThisPort(port, 0, ScanMode::kClient, "", "", false);
    if (index < 0) {
      AnswerOpen(client, index);
    } else {
      OpenOnEntry(client, index, true);
    }
  }
  common::DebugOut("OpenComPort", common::kDebugExit);
}

void Manager::OpenComPortById(platform::HWND client, platform::LPARAM packed) {
  common::DebugOut("OpenComPortById", common::kDebugEntry);
  const std::string id = ReadStringFromMemMappedFile(packed);
  int32_t index = -1;
  if (id.empty()) {
    AnswerOpen(client, ovcomm::kErrNoId);
  } else if ((index = table_.FindFirst(
                  [&id](const PhoneEntry& e) { return e.IMEI == id || e.BdAddress == id; })) < 0) {
    AnswerOpen(client, ovcomm::kErrNothing);
  } else if (apps_.GetAttachedAppIndex(client) < 0) {
    AnswerOpen(client, ovcomm::kErrNotAttached);
  } else if (table_.at(index).ComPort == 0 &&
             LinkKind(table_.at(index).LinkFlags) == kLinkBluetooth) {
    // No port yet: pairing gives it one, and the client learns it from
    // the indications that follow.
    StartPairung(index);
    AnswerOpen(client, ovcomm::kErrNothing);
  } else {
    const PhoneEntry& e = table_.at(index);
    if (e.PortWindow == 0 || WindowGone(e.PortWindow)) {
      index = StartScanThisPort(e.ComPort, e.LinkFlags, ScanMode::kClient, "", "", false);
    }
    if (index < 0) {
      AnswerOpen(client, index);
    } else {
      OpenOnEntry(client, index, false);
    }
  }
  common::DebugOut("OpenComPortById", common::kDebugExit);
}

void Manager::OpenOnEntry(platform::HWND client, int32_t index, bool quiet_bluetooth) {
  // StartScanThisPort pumps: the client may have detached, the entry moved on.
  const int32_t app = apps_.GetAttachedAppIndex(client);
  if (app < 0) {
    AnswerOpen(client, ovcomm::kErrNotAttached);
    return;
  }
  if (!table_.valid(index)) {
    AnswerOpen(client, ovcomm::kErrOpenFailed);
    return;
  }
  const PhoneEntry& e = table_.at(index);
  apps_.at(app).Port = e.ComPort;
  apps_.at(app).EntryIndex = index;
  if (quiet_bluetooth && LinkKind(e.LinkFlags) == kLinkBluetooth) {
    // The Bluetooth search would disturb the connection; its servers stay.
    StopPortsScan(static_cast<int32_t>(kLinkBluetooth), true);
  }
  // The entry is re-read: StopPortsScan may have let handlers run.
  const platform::HWND port_window = table_.valid(index) ? table_.at(index).PortWindow : 0;
  if (port_window == 0 || !platform::PostMessage(port_window, ovcomm::WM_ovCommOpen, client, 0)) {
    // No comm server took the port (it did not start or did not confirm):
    // without this answer the client would wait for one that never comes.
    AnswerOpen(client, ovcomm::kErrOpenFailed);
  }
}

}  // namespace conman
