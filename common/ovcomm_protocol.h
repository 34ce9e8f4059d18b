// The message protocol between the comm server, the connection manager and
// their clients: message numbers, the text reference carried in lParam, the
// shared mappings and the seven-field device / connect string.
//
// Every program of the family builds its side of the protocol from this one
// header, so that sender and receiver cannot disagree on a number or a field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/com_name.h"

namespace ovcomm {

// --- port names and kinds ------------------------------------------------------
// "COM" + n and its parser (ParseComName(text) gives n, or nullopt).
using platform::ComName;
using platform::ComNameRule;
using platform::ParseComName;

// The link a port runs over: the kind of one port (0 while not known), and
// as bit flags the masks of kinds (the manager's search switches). The same
// numbers travel in the flags field of a device string.
enum class PortKind : int32_t {
  kUnknown = 0,
  kSerial = 1,
  kInfrared = 2,
  kUsb = 4,
  kBluetooth = 8,
};
constexpr int32_t KindBits(PortKind kind) { return static_cast<int32_t>(kind); }
// True when `mask` (a kind or a set of kinds) includes `kind`.
constexpr bool HasKind(int32_t mask, PortKind kind) { return (mask & KindBits(kind)) != 0; }
constexpr bool IsInfraredOrBluetooth(PortKind kind) {
  return kind == PortKind::kInfrared || kind == PortKind::kBluetooth;
}

// --- message numbers ---------------------------------------------------------
// Requests carry the requester's window in wParam; answers and indications the
// sender's window. Every message is posted, never sent.
constexpr uint32_t WM_ovCommAddInstance = 1361;
constexpr uint32_t WM_ovCommAddInstanceCfm = 1362;
constexpr uint32_t WM_ovCommServerReady = 1364;
constexpr uint32_t WM_ovCommOpen = 1376;
constexpr uint32_t WM_ovCommOpenById = 1377;
constexpr uint32_t WM_ovCommOpenCfm = 1378;
constexpr uint32_t WM_ovCommClose = 1379;
constexpr uint32_t WM_ovCommCloseCfm = 1380;
constexpr uint32_t WM_ovCommClosedInd = 1381;
constexpr uint32_t WM_ovCommSend = 1382;
constexpr uint32_t WM_ovCommSendReceive = 1383;
constexpr uint32_t WM_ovCommSendCfm = 1384;
constexpr uint32_t WM_ovCommReceive = 1385;
constexpr uint32_t WM_ovCommReceiveCfm = 1387;
constexpr uint32_t WM_ovCommSetTimeout = 1408;
constexpr uint32_t WM_ovCommSetTimeoutCfm = 1409;
constexpr uint32_t WM_ovCommQuit = 1410;
constexpr uint32_t WM_ovCommQuitCfm = 1411;
constexpr uint32_t WM_ovCommTerminatedInd = 1412;
constexpr uint32_t WM_ovCommSetCloseAfter = 1413;
constexpr uint32_t WM_ovCommSetCloseAfterCfm = 1414;
constexpr uint32_t WM_ovCommSetPort = 1424;
constexpr uint32_t WM_ovCommSetPortCfm = 1425;
constexpr uint32_t WM_ovCommGetPort = 1426;
constexpr uint32_t WM_ovCommGetPortCfm = 1427;
constexpr uint32_t WM_ovCommSetSpecialMode = 1428;
constexpr uint32_t WM_ovCommSetSpecialModeCfm = 1429;
constexpr uint32_t WM_ovCommGetSpecialMode = 1430;
constexpr uint32_t WM_ovCommGetSpecialModeCfm = 1431;
constexpr uint32_t WM_ovCommPing = 1440;
constexpr uint32_t WM_ovCommPingCfm = 1441;
constexpr uint32_t WM_ovCommShow = 1442;
constexpr uint32_t WM_ovCommHide = 1443;
constexpr uint32_t WM_ovCommAttach = 1444;
constexpr uint32_t WM_ovCommAttachCfm = 1445;
constexpr uint32_t WM_ovCommDetach = 1446;
constexpr uint32_t WM_ovCommDetachCfm = 1447;
constexpr uint32_t WM_ovCommCheckComm = 1456;
constexpr uint32_t WM_ovCommCheckCommCfm = 1457;
constexpr uint32_t WM_ovCommStopScan = 1458;
constexpr uint32_t WM_ovCommStopScanCfm = 1459;
constexpr uint32_t WM_ovCommListDevices = 1473;
constexpr uint32_t WM_ovCommDeviceKnownInd = 1474;
constexpr uint32_t WM_ovCommConnectInd = 1475;
constexpr uint32_t WM_ovCommDisconnectInd = 1476;
constexpr uint32_t WM_ovCommPairReq = 1478;
constexpr uint32_t WM_ovCommPairCfm = 1479;
constexpr uint32_t WM_ovCommIgnored = 1480;
constexpr uint32_t WM_ovCommUnpairCfm = 1481;
// Port window -> attached clients: a line the phone sent on its own (RING,
// +CMTI: ...), as text; read from the port while no command is under way.
constexpr uint32_t WM_ovCommUnsolicitedInd = 1482;

// Messages in this range flash the server window's message lamp.
constexpr uint32_t kFirstProtocolMessage = 1361;
constexpr uint32_t kLastProtocolMessage = 1482;

// --- flags of 1361 (lParam) --------------------------------------------------
constexpr uint32_t kAddPortMask = 0x0000FFFF;
constexpr uint32_t kAddInfrared = 0x04000000;
constexpr uint32_t kAddBluetooth = 0x08000000;
constexpr uint32_t kAddScanMask = 0x30000000;  // a ScanSelector
constexpr int kAddScanShift = 28;
constexpr uint32_t kAddCloseWithPort = 0x40000000;
constexpr uint32_t kAddShow = 0x80000000;

// The two-bit scan selector of 1361: how long the port object looks for a
// phone after its first check.
enum class ScanSelector : uint32_t {
  kKeepCount = 0,     // the scan count stays as it is
  kShortScan = 1,     // kShortScanCount further checks
  kShortScanToo = 2,  // the same (the manager's usual request)
  kEndlessScan = 3,   // kEndlessScanCount: check every second for ever
};
constexpr uint32_t AddScanBits(ScanSelector selector) {
  return static_cast<uint32_t>(selector) << kAddScanShift;
}
constexpr ScanSelector ScanSelectorOf(uint32_t add_instance_lparam) {
  return static_cast<ScanSelector>((add_instance_lparam & kAddScanMask) >> kAddScanShift);
}

// Scan counts (the number given after a port on the server's command line,
// kept in the Tag of the port window's TimerInit and then TimerScanForPhone):
// 1-97 further checks a second apart while no phone answers, 98 and more a
// check every second for ever, without forcing. 0 or none: no scan.
constexpr int32_t kShortScanCount = 5;
constexpr int32_t kEndlessScanCount = 98;
// Only in the main window's TimerInit: the server's watchdog, never a scan.
constexpr int32_t kWatchdogCount = 99;
// The scan count a selector writes; nullopt leaves the count unchanged.
constexpr std::optional<int32_t> ScanCountOf(ScanSelector selector) {
  switch (selector) {
    case ScanSelector::kShortScan:
    case ScanSelector::kShortScanToo:
      return kShortScanCount;
    case ScanSelector::kEndlessScan:
      return kEndlessScanCount;
    case ScanSelector::kKeepCount:
      break;
  }
  return std::nullopt;
}

// --- request modes -------------------------------------------------------------
// lParam of 1379.
enum class CloseMode : int32_t {
  kWhenIdle = 0,    // close once the countdown runs out
  kNow = 1,         // close at once
  kNowNoDrain = 2,  // close at once without draining the device
};
// lParam of 1410.
enum class QuitMode : int32_t {
  kRestartCountdown = 0,  // (re)start the quit countdown
  kQuitWhenIdle = 1,      // end the port object once the port is idle
  kQuitNow = 2,           // end the port object now
  kEndProcess = 3,        // end the whole server process at once
};

constexpr int32_t ToLParam(CloseMode mode) { return static_cast<int32_t>(mode); }
constexpr int32_t ToLParam(QuitMode mode) { return static_cast<int32_t>(mode); }

// --- result values -----------------------------------------------------------
// lParam of the answers that carry a result instead of a text.
enum Result : int32_t {
  kOk = 0,
  kErrNothing = -1,      // nothing written, not identified, not found
  kErrNotAttached = -2,  // manager: client not attached
  kErrOpenFailed = -4,
  kErrBusy = -6,  // port busy or close pending
  kErrNotOpen = -7,
  kErrNoPort = -12,    // no usable port number / port not allowed
  kErrSettings = -14,  // the port refused the settings
  kErrNotMain = -15,   // 1361 to a window that is not a server main window
  kErrTimeout = -16,
  kErrDuplicate = -17,
  kErrNoId = -18,
};

// What a port object's connection check (CheckComm) came to. Negative
// values are failures: the result values above, or the transfer result with
// which identification failed. The identification and both kinds of
// refusal all answer 0 on the wire (CheckResultOnWire).
enum class CheckResult : int32_t {
  kIdentified = 0,
  kNobodyAttached = 7,             // no caller and no attached client is left
  kRefusedCheckRunning = 0x100,    // another check runs on the same object
  kSkippedRecentlyActive = 0x101,  // unforced, and the port was in use a moment ago
};
// The force argument of CheckComm.
enum class CheckForce : int32_t {
  kUnlessRecentlyActive = 0,  // skip the check when the port was used in the last 10 s
  kAlways = 1,
  kFullProbe = 2,  // probe every rate; identification stops after the first "OK"
};

constexpr CheckResult CheckFailed(int32_t negative_result) {
  return static_cast<CheckResult>(negative_result);
}
constexpr bool IsFailure(CheckResult r) { return static_cast<int32_t>(r) < 0; }
constexpr int32_t CheckResultOnWire(CheckResult r) {
  return r == CheckResult::kRefusedCheckRunning || r == CheckResult::kSkippedRecentlyActive
             ? kOk
             : static_cast<int32_t>(r);
}

// --- the comm server's windows and port objects -----------------------------
// `Mode` of a FormCommX.
enum class FormMode : int32_t {
  kPortWindow = 0,
  kMainWindow = 1,          // started normally: ends when nobody needs it
  kMainWindowResident = 2,  // started with the single argument "1": never ends by itself
};
// `UnloadMe` of a port object.
enum class UnloadState : int32_t {
  kNormal = 0,
  kQuitRequested = 1,
  kUnloading = 2,
};

// --- registry ----------------------------------------------------------------
// Current user: where the programs of the family find each other ("hWndMain",
// "hWndSlave") and the comm server's settings ("Show").
constexpr const char* kCommServerKey = "Software\\Orvale\\CommServer";

// --- shared mappings ---------------------------------------------------------
constexpr uint32_t kChannelSize = 0x80000;  // bytes of every message mapping
// Writers of the message mappings restart at offset 0 near this many bytes
// (so that every offset fits the 16 bits of a text reference) and draw their
// positions from the mapping's shared write cursor (so that several writers
// never overwrite each other's texts). A text longer than kMaxTextChars would
// be split; the comm server never posts longer texts.
constexpr uint32_t kChannelWriteLimit = 0x10000;
constexpr uint32_t kMaxTextChars = kChannelWriteLimit / 4;
constexpr const char* kMainChannel = "ovCommMain";
std::string ClientInChannel(int32_t hwnd);   // "ovCommX_In" + handle
std::string ClientOutChannel(int32_t hwnd);  // "ovCommX_Out" + handle

// --- text reference ----------------------------------------------------------
// lParam = byte offset (low 16 bits) + 65536 * length in UTF-16 characters.
// Only offsets below 65536 and lengths from 1 to 32767 can be expressed
// without the value turning negative or spilling into the other half; writers
// keep their texts inside these limits.
constexpr uint32_t kMaxRefOffset = 0xFFFF;
constexpr uint32_t kMaxRefLength = 0x7FFF;

struct TextRef {
  uint32_t offset = 0;  // bytes
  uint32_t length = 0;  // characters
};

// Packs a reference; nullopt when it cannot be expressed.
std::optional<int32_t> PackTextRef(uint32_t offset, uint32_t length);
// Unpacks any lParam (no validation).
TextRef UnpackTextRef(int32_t lparam);
// The reference as a reader must check it: a positive length, and the text
// lying wholly inside a mapping of `channel_size` bytes.
bool IsReadableTextRef(const TextRef& ref, uint32_t channel_size);

// --- device string / connect string -----------------------------------------
// Seven fields joined by "|": port name, manufacturer, model, identity, flags
// (the port kind in the comm server's connect string), baud rate, phone type.
struct DeviceString {
  std::string port;  // "COM5"
  std::string manufacturer;
  std::string model;
  std::string identity;  // IMEI as the phone gave it, or a Bluetooth address
  int64_t flags = 0;
  int64_t baudrate = 0;
  int64_t phone_type = 0;
};

// A field as it may travel: "|" would split the string and control
// characters (a device's answer may hold CR, LF or NUL) would break the
// readers' lines, so "|" becomes "/" and each byte 0x00-0x1F or 0x7F a blank.
// Other bytes pass unchanged (texts are UTF-8 or one byte per character).
std::string DeviceStringField(const std::string& text);
// Joins the fields, each text field passed through DeviceStringField, so
// that ParseDeviceString always gives back seven fields.
std::string FormatDeviceString(const DeviceString& d);
// nullopt unless the text has exactly seven fields; numeric fields read their
// leading number (0 when not numeric).
std::optional<DeviceString> ParseDeviceString(const std::string& text);

}  // namespace ovcomm
