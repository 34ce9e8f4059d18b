// Which ports are probed, and the comm server that owns each: the search
// at start, one port's request (StartScanThisPort), the wait for a
// server's confirmation and the end of a search.
#include <cstdlib>
#include <string>
#include <vector>

#include "common/debug.h"
#include "common/lists.h"
#include "common/ovcomm_channel.h"
#include "common/ovcomm_protocol.h"
#include "common/phone_subs.h"
#include "common/process_subs.h"
#include "common/regedit.h"
#include "conman/bd_addr_prefixes.h"
#include "conman/manager.h"

namespace conman {

using namespace ovcomm;

namespace {

// StopBtHelper sets the value "end" to "1" under this key before it terminates the Bluetooth
// helper, and the quit test reads that value back from the same key.
constexpr const char* kBtKey = "Software\\Orvale\\CommServer\\BT";
// Ends in a backslash, so appending a Bluetooth address names that device's own key. UpdateEntry
// reads the device's "mm" value from it: a manufacturer and a model parted by a backslash.
constexpr const char* kDevicesKey = "Software\\Orvale\\CommServer\\Devices\\";
// The Bluetooth helper is looked up and terminated at most this often.
constexpr int kHelperStopLookups = 11;
// WaitForCfm's step.
constexpr int64_t kWaitStepMs = 20;
// The scan bits of 1361: a short scan, or an endless one for a plain
// serial port.
constexpr uint32_t kScanBits = AddScanBits(ScanSelector::kShortScanToo);
// AddInstanceBits uses this value in place of every bit gathered before it when a scanning
// request's flags are exactly kLinkSerial.
constexpr uint32_t kSerialScanBits = AddScanBits(ScanSelector::kEndlessScan);

// strtol with base 10 skips leading blanks, stops at the first non-digit and gives 0 when no digit
// comes first: "12abc" gives 12 and "abc" gives 0. The long is then narrowed to 32 bits.
int32_t LeadingNumber(const std::string& text) {
  return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// Only spaces are cut, not tabs: "  Acme P1 " gives "Acme P1", and a text of blanks alone gives an
// empty text.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Folds ASCII A to Z only; any other byte, each byte of a multi-byte UTF-8 character included, is
// left as it is.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Empty pieces are dropped, so two blanks in a row leave no empty word between them.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  for (const std::string& w : common::SplitQuoted(text, " ")) {
    if (!w.empty()) words.push_back(w);
  }
  return words;
}

// Reads one named value under the comm server key of the current user; the callers treat an empty
// result as a setting that is not there.
std::string ReadCommServer(const std::string& name) {
  return common::ReadRegValue(common::kHkeyCurrentUser, kCommServerKey, name);
}

}  // namespace

// One request of StartScanThisPort as it passes through the steps.
struct Manager::ScanRequest {
  // The port number, or 0 for a request without a port; 0 together with kLinkNoPort takes the
  // portless path in RunScanRequest.
  int32_t port = 0;
  uint32_t flags = 0;
  ScanMode mode = ScanMode::kSearch;
  std::string address;
  // Set when the entry is only to be recorded: UpdateEntry still runs, but OpenPort is skipped.
  bool record_only = false;
  bool has_description = false;
  std::string manufacturer;  // from the description
  std::string model;
  platform::HWND server = 0;  // the comm server chosen to share
  // Set once a table row was allocated for this request; RunScanRequest then announces that row to
  // every attached client.
  bool new_slot = false;
};

// The semicolon-joined list that StartScaning builds from the "Ignore" setting; IsIgnored checks
// both port names and device names against it.
const std::string& Manager::IgnoredPorts() const {
  return portdiscovery::GlobalPorts().IgnoredPorts;
}

// Both the list and the item are wrapped in semicolons so that only a whole item matches: with the
// list "COM3;COM12", "COM1" is not found, because ";COM1;" is not in ";COM3;COM12;". The match is
// case-sensitive.
bool Manager::IsIgnored(const std::string& item) const {
  return (";" + IgnoredPorts() + ";").find(";" + item + ";") != std::string::npos;
}

// The ignored list and the search settings are set before the per-kind scans run, since
// RunScanRequest checks each request against the ignored list.
void Manager::StartScaning() {
  common::DebugOut("StartScaning", common::kDebugEntry);
  main_channel_ = OpenMessageChannel(kMainChannel);
  // Only the result -4 is logged; the channel is kept in either case.
  if (main_channel_->CreateFile() == -4) {
    common::DebugOut("StartScaning: " + main_channel_->LastError());
  }

  std::string ignored;
  // The setting holds blank-separated items, rejoined here with semicolons: "COM3 COM5" becomes
  // "COM3;COM5", and empty items from repeated blanks are skipped.
  for (const std::string& item : common::SplitQuoted(ReadCommServer("Ignore"), " ")) {
    if (item.empty()) continue;
    if (!ignored.empty()) ignored += ";";
    ignored += item;
  }
  portdiscovery::GlobalPorts().IgnoredPorts = ignored;
  common::DebugOut("IgnoredPorts: " + ignored);

  portdiscovery::GetSerialCommPorts(port_numbers_, port_kinds_, true, true);

  const std::string search_on = ReadCommServer("SearchOn");
  // An absent or empty value takes the default. A value that is present but not numeric reads as 0
  // and so turns this search off.
  search_on_ = search_on.empty() ? kDefaultSearchOn : LeadingNumber(search_on);
  const std::string search_on_nokia = ReadCommServer("SearchOnNokia");
  search_on_nokia_ =
      search_on_nokia.empty() ? kDefaultSearchOnNokia : LeadingNumber(search_on_nokia);

  // The phones window is shown when the "Show" value reads as a nonzero number or when the show
  // command was given; the start test checks each combination.
  if (LeadingNumber(ReadCommServer("Show")) != 0 || show_command_) phones_window_.Show();

  // Each port kind enabled in search_on_ is searched in this fixed order, Bluetooth last.
  for (PortKind kind :
       {PortKind::kSerial, PortKind::kUsb, PortKind::kInfrared, PortKind::kBluetooth}) {
    if (HasKind(search_on_, kind)) SerialOrUSBOrIR(KindBits(kind));
  }

  // A manufacturer layer that reports no positive version turns its search off here, so the
  // monitoring after it is not started.
  if (search_on_nokia_ != 0 && NokiaLayerVersion() <= 0) {
    common::DebugOut("Nokia layer: no usable version, Nokia search off");
    search_on_nokia_ = 0;
  }
  if (search_on_nokia_ != 0) StartNokiaMonitoring();
  common::DebugOut("StartScaning", common::kDebugExit);
}

// Every kind but Bluetooth has its ports listed and scanned as serial ports. Bluetooth does the
// same unless the stack in use goes through the helper program.
void Manager::SerialOrUSBOrIR(int32_t kind) {
  common::DebugOut("SerialOrUSBOrIR " + std::to_string(kind), common::kDebugEntry);
  if (kind != KindBits(PortKind::kBluetooth)) {
    StartSerialPortsScan(portdiscovery::GetAllSerialPorts(kind), kind);
    common::DebugOut("SerialOrUSBOrIR", common::kDebugExit);
    return;
  }
  // The helper is used for one stack only while a radio is present. For two other stacks it is
  // used only when the configured helper name differs from the one compared here.
  const bool helper_based =
      (bt_stack_ == BtStack::kMicrosoft && bt_radio_present_) ||
      ((bt_stack_ == BtStack::kWidcomm || bt_stack_ == BtStack::kBlueSoleil) &&
       bt_helper_name_ != "ovBT.exe");
  if (!helper_based) {
    StartSerialPortsScan(portdiscovery::GetAllSerialPorts(kind), kind);
    common::DebugOut("SerialOrUSBOrIR", common::kDebugExit);
    return;
  }
  helper_search_ = true;
  // A helper that is already running only gets its start time recorded. Otherwise the helper scan
  // starts only when no entry has a test request pending. When one has, neither a scan nor a start
  // time is set, though helper_search_ stays true.
  if (IsProgramRunning(bt_helper_name_)) {
    helper_start_time_ = platform::TickCount();
  } else if (table_.FindFirst(
                 [](const PhoneEntry& e) { return e.RequestState == TestState::kPending; }) < 0) {
    ScanForBTDevices("scan", 1, "", true);
    helper_start_time_ = platform::TickCount();
  }
  common::DebugOut("SerialOrUSBOrIR", common::kDebugExit);
}

void Manager::StartSerialPortsScan(const std::string& list, int32_t kind) {
  common::DebugOut("StartSerialPortsScan " + list, common::kDebugEntry);
  // Items are port names, and the first three characters are dropped before the number is read:
  // "COM12" gives 12. An item of three characters or fewer, or one with no digits after them,
  // gives 0 and is skipped.
  for (const std::string& item : common::SplitQuoted(list, ";")) {
    if (item.empty()) continue;
    const int32_t port = LeadingNumber(item.size() > 3 ? item.substr(3) : "");
    if (port > 0) {
      StartScanThisPort(port, static_cast<uint32_t>(kind), ScanMode::kSearch, "", "", false);
    }
  }
  common::DebugOut("StartSerialPortsScan", common::kDebugExit);
}

// Parses the description into a manufacturer and a model, then hands the whole request to
// RunScanRequest and returns its result unchanged: an entry index, kScanRefused or kScanDuplicate.
int32_t Manager::StartScanThisPort(int32_t port, uint32_t flags, ScanMode mode,
                                   const std::string& description, const std::string& address,
                                   bool recordOnly) {
  common::DebugOut("StartScanThisPort COM" + std::to_string(port) + " " + std::to_string(flags) +
                       " " + std::to_string(static_cast<int32_t>(mode)),
                   common::kDebugEntry);
  ScanRequest request;
  request.port = port;
  request.flags = flags;
  request.mode = mode;
  request.address = address;
  request.record_only = recordOnly;
  if (!description.empty()) {
    request.has_description = true;
    // The first word is the manufacturer, and a second word equal to one fixed name in any letter
    // case joins it. At most three words after that form the model: the words Acme, P1, Plus, X, Y
    // give manufacturer Acme and model "P1 Plus X", and Y is dropped.
    const std::vector<std::string> words = Words(common::NormalizeDeviceName(description, true));
    size_t next = 0;
    if (!words.empty()) request.manufacturer = words[next++];
    if (words.size() > 1 && Lower(words[1]) == "ericsson") {
      request.manufacturer += " " + words[next++];
    }
    for (size_t i = next; i < words.size() && i < next + 3; ++i) {
      request.model += (request.model.empty() ? "" : " ") + words[i];
    }
    // When the address prefix names a maker other than the parsed manufacturer and no model was
    // parsed, the single word becomes the model: the description "Alpha" with prefix maker "Beta"
    // gives manufacturer Beta, model Alpha.
    if (!address.empty()) {
      const std::string maker = GetManufacturerName(GetPhoneTypeFromBdAddr(address));
      if (!maker.empty() && maker != request.manufacturer && request.model.empty()) {
        request.model = request.manufacturer;
        request.manufacturer = maker;
      }
    }
  }
  const int32_t result = RunScanRequest(request);
  common::DebugOut("StartScanThisPort " + std::to_string(result), common::kDebugExit);
  return result;
}

int32_t Manager::RunScanRequest(ScanRequest& request) {
  // A device is checked against the ignored list as its manufacturer and model joined by one
  // blank, before any port check.
  if (request.has_description && IsIgnored(request.manufacturer + " " + request.model)) {
    common::DebugOut("ignored device: " + request.manufacturer + " " + request.model);
    return kScanRefused;
  }
  if (request.port > 0 && IsIgnored(ComName(request.port))) {
    common::DebugOut("ignored port: " + ComName(request.port));
    return kScanRefused;
  }

  int32_t index = -1;
  // A portless device is a duplicate only when an entry has the same manufacturer, the same model,
  // exactly the same link flags and no port. Otherwise it gets a fresh row, with no server chosen
  // and no debounce.
  if (request.port == 0 && (request.flags & kLinkNoPort) != 0) {
    const int32_t listed = table_.FindFirst([&request](const PhoneEntry& e) {
      return e.Manufacturer == request.manufacturer && e.Model == request.model &&
             e.LinkFlags == request.flags && e.ComPort == 0;
    });
    if (listed >= 0) return kScanDuplicate;
    index = table_.Allocate();
    request.new_slot = true;
  } else {
    request.server = ChooseServer(request.port, request.flags);
    // Only the search and driverless modes are debounced: the same port asked for again within
    // kDebounceMs of its last start is refused. For example, COM5 at 1000 ms and again at 1000 +
    // kDebounceMs - 1 ms.
    const bool debounced =
        request.mode == ScanMode::kDriverless || request.mode == ScanMode::kSearch;
    const int64_t now = platform::TickCount();
    if (portdiscovery::CheckIfComPortAllowed(ComName(request.port)) == 0) {
      common::DebugOut("port not allowed: " + ComName(request.port));
      return kScanRefused;
    }
    if (debounced && request.port > 0 && request.port == last_started_port_ &&
        now - last_start_time_ < kDebounceMs) {
      common::DebugOut("just requested: " + ComName(request.port));
      return kScanRefused;
    }
    // The port and time are set before the lookup, so a request answered by ping leaves them set;
    // a request that runs to the end clears the port below.
    last_started_port_ = request.port;
    last_start_time_ = now;
    index = FindEntryForRequest(request);
    // A live entry answered the request by ping: the debounce stays set.
    if (index < 0) return -index - 1;
  }

  UpdateEntry(index, request);
  // A request with no port that carries the no-port or the not-paired flag is recorded only; no
  // server is asked to open it.
  const bool portless = request.port == 0 && (request.flags & (kLinkNoPort | kLinkNotPaired)) != 0;
  if (!request.record_only && !portless) OpenPort(index, request);
  // Only a newly allocated row is announced, to each attached client in turn, through
  // IssueAllDevices for that one index.
  if (request.new_slot) {
    for (int32_t a = 0; a < apps_.size(); ++a) {
      const platform::HWND client = apps_.at(a).ClientWindow;
      if (client != 0) IssueAllDevices(client, index);
    }
  }
  // Cleared after a completed request, so only a request answered by ping keeps the debounce
  // armed.
  last_started_port_ = 0;
  return index;
}

// Returns the first live server window in table order that either already serves this port for an
// entry with its own server, or serves an entry whose flags are exactly kLinkSerial or kLinkUsb
// while the request is neither infrared nor Bluetooth. A result of 0 means OpenPort must start a
// new server.
platform::HWND Manager::ChooseServer(int32_t port, uint32_t flags) const {
  const uint32_t own_process_kinds = kLinkInfrared | kLinkBluetooth;
  for (int32_t i = 0; i < table_.size(); ++i) {
    const PhoneEntry& e = table_.at(i);
    if (e.ServerWindow == 0 || WindowGone(e.ServerWindow)) continue;
    if (e.OwnServer && e.ComPort == port) return e.ServerWindow;
    if ((e.LinkFlags == kLinkSerial || e.LinkFlags == kLinkUsb) &&
        (flags & own_process_kinds) == 0) {
      return e.ServerWindow;
    }
  }
  return 0;
}

// The entry the request updates (new_slot set when allocated), or, for a
// live entry that answers by ping alone, -(index + 1).
int32_t Manager::FindEntryForRequest(ScanRequest& request) {
  // An entry with the request's Bluetooth address wins at once. Otherwise the first entry on the
  // same port is reused when its port window is gone. A live one is pinged, and for every mode but
  // driverless it is also asked to check its port.
  for (int32_t i = 0; i < table_.size(); ++i) {
    const PhoneEntry& e = table_.at(i);
    if (!request.address.empty() && e.BdAddress == request.address) return i;
    if (request.port <= 0 || e.ComPort != request.port) continue;
    if (e.PortWindow == 0 || WindowGone(e.PortWindow)) return i;
    platform::PostMessage(e.PortWindow, WM_ovCommPing, hwnd_, 0);
    if (request.mode != ScanMode::kDriverless) {
      platform::PostMessage(e.PortWindow, WM_ovCommCheckComm, hwnd_, 0);
    }
    // Modes whose value is below 2 are answered by the ping alone and get -(i + 1); the other
    // modes update entry i.
    if (static_cast<int32_t>(request.mode) < 2) return -i - 1;
    return i;
  }
  // No entry matched, so a new row is allocated and marked, and RunScanRequest announces it.
  request.new_slot = true;
  return table_.Allocate();
}

// Before the update, rows after this one that hold the request's address as Bluetooth address or
// IMEI are cleared. Then every other row with this entry's IMEI is cleared, so one phone keeps one
// row.
void Manager::UpdateEntry(int32_t index, const ScanRequest& request) {
  if (!request.address.empty()) {
    for (int32_t j = index + 1; j < table_.size(); ++j) {
      const PhoneEntry& other = table_.at(j);
      if (other.BdAddress == request.address || other.IMEI == request.address) table_.Clear(j);
    }
  }
  const std::string imei = table_.at(index).IMEI;
  if (!imei.empty()) {
    for (int32_t j = 0; j < table_.size(); ++j) {
      if (j != index && table_.at(j).IMEI == imei) table_.Clear(j);
    }
  }
  PhoneEntry& e = table_.at(index);
  // Zero flags never replace the entry's flags. A Bluetooth entry keeps its flags unless they mark
  // it not paired or only in range.
  if (request.flags > 0 && request.flags != e.LinkFlags) {
    const bool bluetooth = LinkKind(e.LinkFlags) == kLinkBluetooth;
    if (!bluetooth || (e.LinkFlags & (kLinkNotPaired | kLinkInRangeOnly)) != 0) {
      e.LinkFlags = request.flags;
    }
  }
  if (request.port > 0) e.ComPort = request.port;
  if (request.server != 0) e.ServerWindow = request.server;
  if (!request.address.empty()) e.BdAddress = request.address;
  if (request.has_description) {
    std::string manufacturer = request.manufacturer;
    std::string model = request.model;
    if (!request.address.empty()) {
      const std::string mm =
          common::ReadRegValue(common::kHkeyCurrentUser, kDevicesKey + request.address, "mm");
      // A stored value longer than two characters replaces the parsed names, and the parsed pair
      // becomes DeviceName. "Acme\P1" gives manufacturer Acme and model P1; a value with no
      // backslash is all manufacturer.
      if (mm.size() > 2) {
        e.DeviceName = Trim(manufacturer + " " + model);
        const size_t slash = mm.find('\\');
        manufacturer = mm.substr(0, slash);
        model = slash == std::string::npos ? "" : mm.substr(slash + 1);
      }
    }
    // With an address, names already on the entry are kept and only empty ones are filled; without
    // an address, both are overwritten.
    if (request.address.empty() || e.Manufacturer.empty()) e.Manufacturer = manufacturer;
    if (request.address.empty() || e.Model.empty()) e.Model = model;
  }
  if (e.PhoneType == 0) e.PhoneType = common::GetPhoneType(e.Manufacturer);
}

// The environment's hook, when set, replaces the platform lookup; window 0 gives 0 without either.
int32_t Manager::WindowProcess(platform::HWND window) const {
  if (window == 0) return 0;
  return env_.window_process ? env_.window_process(window) : platform::GetWindowProcessId(window);
}

// Reuses the entry's server while its window lives; otherwise starts one and waits for its ready
// message. It then posts the add-instance request and waits for the confirmation, whose wParam
// becomes the port window.
void Manager::OpenPort(int32_t index, const ScanRequest& request) {
  platform::HWND server = table_.at(index).ServerWindow;
  if (server != 0 && WindowGone(server)) server = 0;
  bool server_started = false;
  if (server == 0) {
    // last_ is cleared before each wait so that an earlier message with the same id cannot pass as
    // the answer.
    last_ = {};
    const int32_t pid = env_.start_server ? env_.start_server(std::to_string(hwnd_)) : 0;
    common::DebugOut("comm server started: pid " + std::to_string(pid));
    server_started = true;
    // Ready is what the started process says, not any window posting 1364.
    const auto from_it = [this, pid](const LastMessage& m) {
      return pid != 0 && WindowProcess(m.wparam) == pid;
    };
    if (WaitForCfm(WM_ovCommServerReady, -1, kServerReadyWaitMs, from_it) != 0) {
      common::DebugOut(" err 1!");
    } else {
      server = last_.wparam;
      // Handlers ran during the wait: the table may have grown.
      PhoneEntry& e = table_.at(index);
      // Infrared and Bluetooth entries, and row 0 when the table holds more than one row, are
      // marked as having a server of their own, which ChooseServer later matches by port.
      if ((e.LinkFlags & (kLinkInfrared | kLinkBluetooth)) != 0 ||
          (index == 0 && table_.size() > 1)) {
        e.OwnServer = true;
      }
    }
  }
  table_.at(index).ServerWindow = server;
  const uint32_t bits = AddInstanceBits(index, request, server_started);
  last_ = {};
  platform::PostMessage(server, WM_ovCommAddInstance, hwnd_, static_cast<platform::LPARAM>(bits));
  // The port window is one of the server's own (0 when it refused).
  const int32_t server_process = WindowProcess(server);
  // A wParam of 0 is accepted as the server's refusal; any other window must belong to the same
  // process as the server.
  const auto from_server = [this, server_process](const LastMessage& m) {
    return m.wparam == 0 || (server_process != 0 && WindowProcess(m.wparam) == server_process);
  };
  if (WaitForCfm(WM_ovCommAddInstanceCfm, -1, kAddInstanceWaitMs, from_server) != 0) {
    common::DebugOut(" err 2!");
  } else {
    table_.at(index).PortWindow = last_.wparam;
  }
}

// The port number sits in the bits kAddPortMask keeps, and the request bits go above it. A search
// on port 3 that started its server gives 3 with the scan bits and the close-with-port bit.
uint32_t Manager::AddInstanceBits(int32_t index, const ScanRequest& request,
                                  bool server_started) const {
  const PhoneEntry& e = table_.at(index);
  // Any mode with a value above 0 counts as a scan.
  const bool scan = static_cast<int32_t>(request.mode) > 0;
  uint32_t bits = 0;
  if ((e.LinkFlags & kLinkInfrared) != 0) bits |= kAddInfrared;
  if ((e.LinkFlags & kLinkBluetooth) != 0) bits |= kAddBluetooth;
  if (scan) bits |= kScanBits;
  // A plain serial scan replaces the bits set so far, the infrared and Bluetooth bits included;
  // the close and show bits below are still added.
  if (scan && request.flags == kLinkSerial) bits = kSerialScanBits;
  if (scan && server_started) bits |= kAddCloseWithPort;
  if (request.mode == ScanMode::kShowCom) bits |= kAddShow;
  return (static_cast<uint32_t>(request.port) & kAddPortMask) | bits;
}

// Pumps messages in 20 ms steps until last_ holds the awaited id or altId (a negative altId is
// unused) and accept, when given, passes. The step count rounds the timeout to the nearest step
// and adds one: 1000 ms gives (1000 + 10) / 20 + 1 = 51 steps.
int32_t Manager::WaitForCfm(uint32_t id, int64_t altId, int64_t timeoutMs,
                            const std::function<bool(const LastMessage&)>& accept) {
  const auto arrived = [this, id, altId, &accept] {
    const bool awaited = last_.id == id || (altId >= 0 && static_cast<int64_t>(last_.id) == altId);
    return awaited && (!accept || accept(last_));
  };
  const int64_t steps = (timeoutMs + kWaitStepMs / 2) / kWaitStepMs + 1;
  for (int64_t i = 0; i < steps; ++i) {
    if (platform::PumpUntil(arrived, kWaitStepMs)) return kOk;
  }
  return kErrTimeout;
}

// For Bluetooth the helper is stopped first, and nothing more happens while it survives. Unless
// keepServers is set, each port window of this kind is then asked to quit when idle.
void Manager::StopPortsScan(int32_t kind, bool keepServers) {
  common::DebugOut("StopPortsScan " + std::to_string(kind), common::kDebugEntry);
  RefreshPhonesList();
  if (kind == KindBits(PortKind::kBluetooth)) {
    bool helper_still_running = false;
    StopBtHelper(&helper_still_running);
    if (helper_still_running) {
      common::DebugOut("StopPortsScan", common::kDebugExit);
      return;
    }
  }
  if (!keepServers) {
    for (int32_t i = 0; i < table_.size(); ++i) {
      const PhoneEntry& e = table_.at(i);
      if (static_cast<int32_t>(LinkKind(e.LinkFlags)) == kind && e.PortWindow != 0) {
        platform::PostMessage(e.PortWindow, WM_ovCommQuit, hwnd_,
                              ToLParam(QuitMode::kQuitWhenIdle));
      }
    }
  }
  common::DebugOut("StopPortsScan", common::kDebugExit);
}

// Sets the end flag, then looks for the helper up to 11 times and terminates it after each look
// that still finds it; it returns as soon as a look finds it gone. The out flag is only ever set
// to true, so the caller must start it as false.
void Manager::StopBtHelper(bool* helper_still_running) {
  common::WriteRegValue(common::kHkeyCurrentUser, kBtKey, "end", "1");
  for (int lookup = 0; lookup < kHelperStopLookups; ++lookup) {
    if (!IsProgramRunning(bt_helper_name_)) return;
    common::TerminateRunning(bt_helper_name_);
  }
  common::DebugOut("Bluetooth helper " + bt_helper_name_ + " does not end");
  *helper_still_running = true;
}

}  // namespace conman
