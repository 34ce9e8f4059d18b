// The phone table's changes on the comm servers' indications and removals,
// and their publication to the attached clients.
//
// Texts in the mappings are UTF-16; here they are held as UTF-8 of the same
// characters, so a text read and written again is the same sequence of
// characters. The comm server writes a phone's bytes one character each:
// they come back out exactly as it wrote them, whoever relays them.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "common/debug.h"
#include "common/mem_mapped_file.h"
#include "common/ovcomm_channel.h"
#include "common/ovcomm_protocol.h"
#include "common/phone_subs.h"
#include "common/regedit.h"
#include "conman/bd_addr_prefixes.h"
#include "conman/manager.h"
#include "platform/event_loop.h"
#include "platform/unicode.h"
#include "platform/window.h"

namespace conman {

namespace {

// The leading decimal number of a text (blanks before it skipped), 0 when
// it has none.
int64_t NumericValue(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    if (value > (INT64_MAX - 9) / 10) break;  // absurdly long: keep what fits
    value = value * 10 + (text[at] - '0');
  }
  return negative ? -value : value;
}

std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (true) {
    const size_t bar = text.find('|', at);
    fields.push_back(text.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  return fields;
}

// The port number of a port name field: the text without "COM".
int32_t PortOfField(const std::string& field) {
  std::string rest = field;
  if (rest.size() >= 3 && (rest.compare(0, 3, "COM") == 0 || rest.compare(0, 3, "com") == 0))
    rest = rest.substr(3);
  const int64_t n = NumericValue(rest);
  return n > 0 && n <= 0xFFFF ? static_cast<int32_t>(n) : 0;
}

// The local date and time as the registry keeps it: "2026-12-13 18:45:20".
std::string DateTimeText() {
  const std::time_t t = std::chrono::system_clock::to_time_t(platform::Now());
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local) == 0) return "";
  return buf;
}

bool WindowGone(platform::HWND hwnd) { return platform::GetWindowText(hwnd).empty(); }

}  // namespace

void Manager::DeviceConnectedInd(platform::HWND port_window, platform::LPARAM packed,
                                 IndicationKind kind) {
  common::DebugOut("DeviceConnectedInd", common::kDebugEntry);
  const int32_t index = table_.FindByPortWindow(port_window);
  if (index < 0) {
    common::DebugOut("DeviceConnectedInd: no entry for port window " + std::to_string(port_window));
    common::DebugOut("DeviceConnectedInd", common::kDebugExit);
    return;
  }
  const std::string text = packed != 0 ? ReadStringFromMemMappedFile(packed) : std::string();
  PhoneEntry& e = table_.at(index);
  switch (kind) {
    case IndicationKind::kClosed:
      e.PortWindow = 0;
      if (e.ServerWindow != 0 && WindowGone(e.ServerWindow)) e.ServerWindow = 0;
      break;
    case IndicationKind::kDisconnected:
      e.Manufacturer.clear();
      e.Model.clear();
      e.DeviceName.clear();
      e.IMEI.clear();
      e.BaudRate.clear();
      e.BdAddress.clear();
      break;
    case IndicationKind::kConnected:
      // A connect string that could not be read says nothing about the
      // phone: taking its empty fields would wipe the entry's identity and
      // link kind.
      if (!text.empty()) ApplyConnectString(index, text);
      break;
  }
  RefreshPhonesList();
  if (!text.empty()) {
    RelayToClients(kind == IndicationKind::kConnected ? ovcomm::WM_ovCommConnectInd
                                                      : ovcomm::WM_ovCommDisconnectInd,
                   text);
  }
  common::DebugOut("DeviceConnectedInd", common::kDebugExit);
}

void Manager::ApplyConnectString(int32_t index, const std::string& text) {
  const std::vector<std::string> f = SplitFields(text);
  const auto field = [&f](size_t i) { return i < f.size() ? f[i] : std::string(); };
  PhoneEntry& e = table_.at(index);
  if (!field(1).empty()) e.Manufacturer = field(1);
  if (!field(2).empty()) e.Model = field(2);
  e.IMEI = field(3);
  e.LinkFlags = static_cast<uint32_t>(NumericValue(field(4)));
  const int32_t port = PortOfField(field(0));
  if (port != 0) e.ComPort = port;
  const int64_t baud = NumericValue(field(5));
  if (baud != 0) e.BaudRate = std::to_string(baud);
  e.TimeStamp = platform::TickCount();
  if (e.RequestState != TestState::kNone) e.RequestState = TestState::kAnswered;
  if ((e.LinkFlags & kLinkBluetooth) != 0 && !e.BdAddress.empty()) RememberBluetoothPhone(index);
  ClearDuplicatesOf(index);
  PhoneEntry& entry = table_.at(index);
  entry.PhoneType = common::GetPhoneType(entry.Manufacturer);
  if (entry.PhoneType == common::kPhoneNokia) MergeNokiaEntries(index);
}

void Manager::RememberBluetoothPhone(int32_t index) {
  const PhoneEntry& e = table_.at(index);
  const std::string key = std::string(ovcomm::kCommServerKey) + "\\Devices\\" + e.BdAddress;
  if (!common::WriteRegValue(common::kHkeyCurrentUser, key, "lastseen", DateTimeText()) ||
      !common::WriteRegValue(common::kHkeyCurrentUser, key, "mm",
                             e.Manufacturer + "\\" + e.Model)) {
    common::DebugOut("DeviceConnectedInd: cannot write lastseen/mm under " + key);
  }
}

void Manager::ClearDuplicatesOf(int32_t index) {
  const PhoneEntry& e = table_.at(index);
  const std::string phone = e.Manufacturer + e.Model;
  const int32_t port = e.ComPort;
  for (int32_t i = 0; i < table_.size(); ++i) {
    if (i == index) continue;
    const PhoneEntry& other = table_.at(i);
    if (other.Manufacturer + other.Model != phone) continue;
    if (port != 0 && other.ComPort != port) continue;
    common::DebugOut("DeviceConnectedInd: clears entry " + std::to_string(i) + ", the same phone");
    table_.Clear(i);
  }
}

void Manager::MergeNokiaEntries(int32_t index) {
  for (int32_t i = 0; i < table_.size(); ++i) {
    if (i == index) continue;
    PhoneEntry& e = table_.at(index);
    const PhoneEntry& other = table_.at(i);
    if ((other.LinkFlags & kLinkNokia) == 0) continue;
    if (LinkKind(other.LinkFlags) != LinkKind(e.LinkFlags) || other.IMEI != e.IMEI) continue;
    e.LinkFlags = other.LinkFlags;
    e.NokiaValue = other.NokiaValue;
    e.DeviceName = other.DeviceName;
    common::DebugOut("DeviceConnectedInd: merges Nokia entry " + std::to_string(i));
    table_.Clear(i);
  }
}

void Manager::RelayToClients(uint32_t msg, const std::string& text) {
  for (int32_t a = 0; a < apps_.size(); ++a) {
    const platform::HWND client = apps_.at(a).ClientWindow;
    if (client == 0) continue;
    PostTextToClient(a, msg, text);
  }
}

bool Manager::PostTextToClient(int32_t app_index, uint32_t msg, const std::string& text) {
  const platform::HWND client = apps_.at(app_index).ClientWindow;
  common::cMemMappedFile* out = apps_.OutputOf(app_index);
  if (out == nullptr) {
    common::DebugOut("cannot open the output mapping of client " + std::to_string(client));
    return false;
  }
  const int32_t packed = WriteToMemMappedFile(*out, text);
  if (packed == 0) return false;
  // A client whose window is gone loses the message; nothing else happens.
  platform::PostMessage(client, msg, hwnd_, packed);
  return true;
}

void Manager::RemovePhoneWithThisComport(int32_t port, ovcomm::QuitMode quit_mode) {
  common::DebugOut("RemovePhoneWithThisComport", common::kDebugEntry);
  // Entries without a port are devices, not ports: no port vanishing names them.
  for (int32_t i = 0; port != 0 && i < table_.size(); ++i) {
    if (table_.at(i).ComPort != port) continue;
    const platform::HWND port_window = table_.at(i).PortWindow;
    if (port_window != 0) {
      platform::PostMessage(port_window, ovcomm::WM_ovCommQuit, hwnd_, ovcomm::ToLParam(quit_mode));
      platform::Sleep(10);
      platform::PostMessage(port_window, ovcomm::WM_ovCommQuit, hwnd_, ovcomm::ToLParam(quit_mode));
    }
    const std::string notice = RemovalNoticeOf(table_.at(i));
    RelayToClients(ovcomm::WM_ovCommDisconnectInd, notice);
    table_.Clear(i);
    RefreshPhonesList();
  }
  common::DebugOut("RemovePhoneWithThisComport", common::kDebugExit);
}

void Manager::IssueAllDevices(platform::HWND client, int32_t index) {
  common::DebugOut("IssueAllDevices", common::kDebugEntry);
  const int32_t app = apps_.GetAttachedAppIndex(client);
  if (app >= 0 && (index == -1 || table_.valid(index))) {
    const int32_t first = index == -1 ? 0 : index;
    // The bound is re-read every round: a table that shrank never does,
    // but a row may have been added by a nested handler.
    for (int32_t i = first; i < table_.size() && (index == -1 || i == index); ++i) {
      PhoneEntry& e = table_.at(i);
      if (e.PhoneType == 0) e.PhoneType = common::GetPhoneType(e.Manufacturer);
      if (e.PhoneType == 0 && !e.BdAddress.empty())
        e.PhoneType = GetPhoneTypeFromBdAddr(e.BdAddress);
      const bool live = e.PortWindow != 0 && e.ComPort != 0 &&
                        (e.LinkFlags & (kLinkNotPaired | kLinkInRangeOnly)) == 0;
      const std::string line = ovcomm::FormatDeviceString(DeviceStringOf(e));
      if (!PostTextToClient(
              app, live ? ovcomm::WM_ovCommConnectInd : ovcomm::WM_ovCommDeviceKnownInd, line)) {
        break;  // no mapping for this client: nothing further can reach it
      }
    }
  }
  common::DebugOut("IssueAllDevices", common::kDebugExit);
}

int32_t Manager::WriteToMemMappedFile(common::cMemMappedFile& mapping, const std::string& text) {
  std::u16string chars = platform::Utf8ToUtf16(text);
  // One reference addresses one piece of the channel's write limit: a
  // longer text would be split by the mapping and only its last piece be
  // named. Cut it so that the reference names all that was written.
  size_t cap = ovcomm::kMaxTextChars;
  const size_t mapping_chars = mapping.filesize > 0 ? static_cast<size_t>(mapping.filesize) / 2 : 0;
  if (mapping_chars < cap) cap = mapping_chars;
  if (chars.size() > cap) chars.resize(cap);
  const int32_t result = mapping.MemWrite(chars);
  if (result != 0) {
    common::DebugOut("WriteToMemMappedFile: " + mapping.FileMapName + " error " +
                     std::to_string(result) + " " + mapping.LastError());
    return 0;
  }
  const auto packed = ovcomm::PackTextRef(static_cast<uint32_t>(mapping.LastWritePos()),
                                          static_cast<uint32_t>(mapping.LastWriteLength()));
  return packed ? *packed : 0;
}

std::string Manager::ReadStringFromMemMappedFile(platform::LPARAM packed) {
  if (packed == 0) return "";
  // The reference comes from another process: check it before reading. A
  // negative value is no reference (a writer's error code, or a length no
  // writer can give), though it may unpack to a range inside the mapping.
  const ovcomm::TextRef ref = ovcomm::UnpackTextRef(packed);
  if (packed < 0 || !ovcomm::IsReadableTextRef(ref, ovcomm::kChannelSize)) {
    common::DebugOut("ReadStringFromMemMappedFile: bad reference " + std::to_string(packed));
    return "";
  }
  std::string text;
  int32_t result = 0;
  if (main_channel_) {
    result = main_channel_->MemRead(static_cast<int32_t>(ref.offset),
                                    static_cast<int32_t>(ref.length), text);
  } else {
    result = ovcomm::ReadTextRef(ovcomm::kMainChannel, packed, &text);
  }
  if (result != 0) {
    common::DebugOut("ReadStringFromMemMappedFile: read error " + std::to_string(result));
    return "";
  }
  return text;
}

}  // namespace conman
