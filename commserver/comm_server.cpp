/*
 * Holds the windows (FormCommX, owned in forms_), the windows that are currently loaded, and the
 * port objects (covCommx in PortObjects). Start turns the command line into port objects, creates
 * the main window with its watchdog timer, and tells the caller the server is ready.
 * MsgHandlerProc takes the protocol messages posted to a loaded window: it queues them on the
 * window, hands sends to the window's port object, or handles them at once (adding an instance,
 * attaching or detaching a client with its two channel files, ping, show and hide). OnFormUnloaded
 * restarts the watchdog when the last port window goes, and calls the environment's callback once
 * no window is left.
 */
#include "commserver/comm_server.h"

#include <algorithm>
#include <cstdio>

#include "common/debug.h"
#include "common/ovcomm_channel.h"
#include "common/ovcomm_protocol.h"
#include "platform/event_loop.h"

namespace commx {

using namespace ovcomm;

std::unique_ptr<common::cMemMappedFile> OpenChannel(const std::string& name) {
  return OpenMessageChannel(name);
}

// A window counts as alive when its title is not empty and is not "FormT".
bool CountsAsAlive(const std::string& title) { return !title.empty() && title != "FormT"; }

CommServer::CommServer(ServerEnv env) : env_(std::move(env)) {}

CommServer::~CommServer() {
  // Objects first: they close their ports; then the windows go.
  PortObjects.clear();
  // loaded_ holds raw pointers into forms_, so it is emptied before forms_ destroys the windows.
  loaded_.clear();
  forms_.clear();
}

// A form whose Load fails stays in forms_ and is only destroyed with the server; the caller gets
// nullptr.
FormCommX* CommServer::NewForm() {
  forms_.push_back(std::make_unique<FormCommX>(*this));
  FormCommX* form = forms_.back().get();
  if (!form->Load()) {
    common::DebugOut("FormCommX: the window could not be created");
    return nullptr;
  }
  return form;
}

// loaded_ keeps load order, and CheckIfAnyAppAttached sends its quit request to the front entry.
void CommServer::OnFormLoaded(FormCommX& form) { loaded_.push_back(&form); }

std::vector<FormCommX*> CommServer::LoadedForms() const { return loaded_; }

// Windows that are not loaded give nullptr, and MsgHandlerProc ignores their messages.
FormCommX* CommServer::FindLoadedForm(platform::HWND hwnd) const {
  for (FormCommX* form : loaded_) {
    if (form->hwnd() == hwnd) return form;
  }
  return nullptr;
}

// When no window is left, only the callback runs, if one is set. While any loaded window still has
// a port object, nothing happens. Otherwise each main window's timer is disabled, its count is
// reset and the timer is enabled again.
void CommServer::OnFormUnloaded(FormCommX& form) {
  loaded_.erase(std::remove(loaded_.begin(), loaded_.end(), &form), loaded_.end());
  if (loaded_.empty()) {
    if (env_.all_windows_unloaded) env_.all_windows_unloaded();
    return;
  }
  const bool any_port = std::any_of(loaded_.begin(), loaded_.end(),
                                    [](FormCommX* f) { return f->ovCommXObj != nullptr; });
  if (any_port) return;
  // The last port window went: the watchdog decides soon whether we end.
  for (FormCommX* f : loaded_) {
    if (!f->IsMainWindow()) continue;
    f->TimerInit.SetEnabled(false);
    f->InitCount.Set(kWatchdogCount);
    f->TimerInit.SetEnabled(true);
  }
}

// The first empty slot is reused, otherwise a slot is appended. Start places each window at kWidth
// times its slot, so slot 2 sits at 2 * kWidth.
covCommx* CommServer::CreatePortObject(size_t* slot) {
  size_t index = PortObjects.size();
  for (size_t i = 0; i < PortObjects.size(); ++i) {
    if (!PortObjects[i]) {
      index = i;
      break;
    }
  }
  if (index == PortObjects.size()) PortObjects.emplace_back();
  PortObjects[index] = std::make_unique<covCommx>(*this);
  if (slot != nullptr) *slot = index;
  return PortObjects[index].get();
}

namespace {

// The leading number of a token, as the command line is read (0 when none).
int32_t LeadingNumber(const std::string& token) {
  // strtol reads base 10 and stops at the first non-digit: "123abc" gives 123 and "x" gives 0.
  return static_cast<int32_t>(std::strtol(token.c_str(), nullptr, 10));
}

// Every single blank splits the line, so "a  b" gives {"a", "", "b"}; an empty line gives no
// tokens.
std::vector<std::string> SplitAtBlanks(const std::string& line) {
  std::vector<std::string> tokens;
  if (line.empty()) return tokens;
  size_t start = 0;
  while (true) {
    const size_t blank = line.find(' ', start);
    tokens.push_back(
        line.substr(start, blank == std::string::npos ? std::string::npos : blank - start));
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  return tokens;
}

}  // namespace

// Token 0 is the caller's window. After it come groups of an optional COM name, which sets the
// port and carries over to later groups, and a number for the window's InitCount (0 leaves the
// count alone). With tokens {h, a, b}, j goes from 1 to 3, and 3 - 3 < 2 ends the loop. Only h
// means no port object is made.
FormCommX* CommServer::Start(const std::string& command_line, bool show_main) {
  const std::vector<std::string> tokens = SplitAtBlanks(command_line);
  if (!tokens.empty()) caller_hwnd = LeadingNumber(tokens[0]);

  size_t j = tokens.empty() ? 0 : 1;
  int32_t port = 0;
  do {
    if (j >= tokens.size()) break;
    if (const auto n = ParseComName(tokens[j], ComNameRule::kLeadingNumber)) {
      port = *n;
      ++j;
    }
    int32_t number = 0;
    if (j < tokens.size()) {
      number = LeadingNumber(tokens[j]);
      ++j;
    }
    size_t slot = 0;
    covCommx* obj = CreatePortObject(&slot);
    obj->SetComPort(port);
    obj->Callerhwnd = caller_hwnd;
    if (obj->formmsg != nullptr) {
      if (number != 0) obj->formmsg->InitCount.Set(number);
      obj->formmsg->TimerInit.SetEnabled(true);
      obj->formmsg->SetLeft(FormCommX::kWidth * static_cast<int>(slot));
    }
    platform::Pump();
  } while (tokens.size() - j >= 2);

  main_form_ = NewForm();
  if (main_form_ == nullptr) return nullptr;
  main_form_->Mode = FormMode::kMainWindow;
  // A command line of exactly "1" set caller_hwnd to 1 above, so it is cleared here and the main
  // window stays resident.
  if (command_line == "1") {
    caller_hwnd = 0;
    main_form_->Mode = FormMode::kMainWindowResident;
  }
  main_form_->TimerInit.SetInterval(kWatchdogInterval);
  main_form_->InitCount.Set(kWatchdogCount);
  main_form_->TimerInit.SetEnabled(true);
  if (show_main) main_form_->SetVisible(true);
  // AttachedhWnds grows as " 123", then " 123; 456".
  if (caller_hwnd != 0) {
    AttachedhWnds += (AttachedhWnds.empty() ? " " : "; ") + std::to_string(caller_hwnd);
    platform::PostMessage(caller_hwnd, WM_ovCommServerReady, main_form_->hwnd(), 0);
  }
  return main_form_;
}

// The low bits of lparam are the port and the rest are flags, logged in hex. The requester becomes
// caller_hwnd if none is set, even when the request is then refused. A port object for the same
// port is reused. If both kinds are flagged, infrared wins because it is assigned second.
// close_with_port is cleared on each call and set again only by its flag.
void CommServer::AddInstance(platform::HWND window, platform::WPARAM requester,
                             platform::LPARAM lparam) {
  const auto flags = static_cast<uint32_t>(lparam);
  const int32_t port = static_cast<int32_t>(flags & kAddPortMask);
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", flags & ~kAddPortMask);
  common::DebugOut("AddInstance " + std::to_string(port) + " " + hex);
  if (caller_hwnd == 0) caller_hwnd = requester;
  FormCommX* form = FindLoadedForm(window);
  if (form == nullptr || !form->IsMainWindow()) {
    platform::PostMessage(requester, WM_ovCommAddInstanceCfm, 0, kErrNotMain);
    return;
  }
  covCommx* obj = nullptr;
  for (const auto& candidate : PortObjects) {
    if (candidate && candidate->port() == port) {
      obj = candidate.get();
      break;
    }
  }
  if (obj == nullptr) obj = CreatePortObject();

  close_with_port = false;
  obj->Callerhwnd = caller_hwnd;
  obj->SetComPort(port);
  obj->SetBaudrate(0);
  if (flags & kAddBluetooth) obj->ComPortType = PortKind::kBluetooth;
  if (flags & kAddInfrared) obj->ComPortType = PortKind::kInfrared;
  if (obj->ComPortType == PortKind::kUnknown && env_.port_kind)
    obj->ComPortType = env_.port_kind(ComName(port));
  FormCommX* port_form = obj->formmsg;
  const std::optional<int32_t> scan_count = ScanCountOf(ScanSelectorOf(flags));
  if (port_form != nullptr && scan_count) port_form->InitCount.Set(*scan_count);
  if (flags & kAddCloseWithPort) close_with_port = true;
  if (flags & kAddShow) {
    obj->ShowCom();
    platform::Pump();
  }
  if (obj->formmsg != nullptr) obj->formmsg->TimerInit.SetEnabled(true);
  // The confirmation carries the port window's handle, with kErrNothing when the object has no
  // window.
  platform::PostMessage(requester, WM_ovCommAddInstanceCfm, obj->formmsghwnd,
                        obj->formmsg != nullptr ? 0 : kErrNothing);
}

// Protocol messages paint a red mark while they are handled and a white one afterwards. The answer
// is 1 for every message handled here and 0 for the rest. Open, close, timeout and the like are
// queued on the window, while sends go straight to its port object.
platform::LRESULT CommServer::MsgHandlerProc(platform::HWND window, uint32_t msg,
                                             platform::WPARAM wparam, platform::LPARAM lparam) {
  FormCommX* form = FindLoadedForm(window);
  if (form == nullptr) return 0;
  const bool ours = msg >= kFirstProtocolMessage && msg <= kLastProtocolMessage;
  if (ours) form->Paint(7, kRed);
  platform::LRESULT result = 1;
  switch (msg) {
    case WM_ovCommAddInstance:
      AddInstance(window, wparam, lparam);
      break;
    case WM_ovCommOpen:
    case WM_ovCommReceive:
    case WM_ovCommGetPort:
    case WM_ovCommGetSpecialMode:
    case WM_ovCommCheckComm:
    case WM_ovCommStopScan:
      form->AddToQueue(wparam, msg, "", 0);
      break;
    case WM_ovCommClose:
    case WM_ovCommSetTimeout:
    case WM_ovCommQuit:
    case WM_ovCommSetCloseAfter:
    case WM_ovCommSetPort:
    case WM_ovCommSetSpecialMode:
      form->AddToQueue(wparam, msg, "", lparam);
      break;
    case WM_ovCommSend:
    case WM_ovCommSendReceive:
      if (form->ovCommXObj != nullptr) form->ovCommXObj->MsgCommSend(wparam, msg, lparam);
      break;
    case WM_ovCommPing:
      platform::PostMessage(wparam, WM_ovCommPingCfm, 0, 0);
      break;
    case WM_ovCommShow:
      form->ShowWindows(lparam == 1);
      break;
    case WM_ovCommHide:
      form->ShowWindows(false);
      break;
    case WM_ovCommAttach:
      AttachApp(wparam, "");
      break;
    case WM_ovCommDetach:
      DetachApp(wparam);
      break;
    default:
      result = 0;  // the window's own procedure does nothing with it
      break;
  }
  if (ours) form->Paint(7, kWhite);
  return result;
}

// The first row with no window is reused, otherwise a row is appended. The two channels are named
// from the client's window and their files are created.
void CommServer::AttachApp(platform::HWND hwnd, const std::string& name) {
  common::DebugOut("AttachApp");
  size_t row = attached.size();
  for (size_t i = 0; i < attached.size(); ++i) {
    if (attached[i].hwnd == 0) {
      row = i;
      break;
    }
  }
  if (row == attached.size()) attached.emplace_back();
  AttachedClient& client = attached[row];
  client.hwnd = hwnd;
  client.name = name;
  client.input = OpenChannel(ClientInChannel(hwnd));
  client.input->CreateFile();
  client.output = OpenChannel(ClientOutChannel(hwnd));
  client.output->CreateFile();
}

// Walking backward lets popping the last row leave the rows still to visit in place. Only a
// trailing row is removed; cleared rows in the middle stay for AttachApp to reuse.
void CommServer::DetachApp(platform::HWND hwnd) {
  for (size_t i = attached.size(); i-- > 0;) {
    if (attached[i].hwnd != hwnd) continue;
    attached[i].hwnd = 0;
    attached[i].name.clear();
    attached[i].input.reset();
    attached[i].output.reset();
    if (i + 1 == attached.size()) attached.pop_back();
  }
}

// The last matching row is returned, or -1 when none matches.
int CommServer::GetAttachedAppIndex(platform::HWND hwnd) const {
  for (size_t i = attached.size(); i-- > 0;) {
    if (attached[i].hwnd == hwnd) return static_cast<int>(i);
  }
  return -1;
}

// A client counts while its window still has a title. When none does, a quit-when-idle request is
// queued on the first loaded window with wparam 0, and the answer is false.
bool CommServer::CheckIfAnyAppAttached() {
  if (caller_hwnd != 0 && !platform::GetWindowText(caller_hwnd).empty()) return true;
  for (size_t i = 0; i < attached.size(); ++i) {
    if (attached[i].hwnd != 0 && !platform::GetWindowText(attached[i].hwnd).empty()) return true;
  }
  if (!loaded_.empty()) {
    FormCommX* first = loaded_.front();
    MsgHandlerProc(first->hwnd(), WM_ovCommQuit, 0, ToLParam(QuitMode::kQuitWhenIdle));
  }
  return false;
}

bool CommServer::AnyObjectBusy() const {
  return std::any_of(PortObjects.begin(), PortObjects.end(),
                     [](const std::unique_ptr<covCommx>& o) { return o && o->Busy(); });
}

// LoadedForms returns a copy, so removals from loaded_ during an Unload do not disturb this loop.
void CommServer::UnloadAll() {
  for (FormCommX* form : LoadedForms()) {
    form->AddText("unload 6", true);
    if (form->ovCommXObj != nullptr) form->ovCommXObj->ExitMe();
    form->Unload();
  }
}

}  // namespace commx
