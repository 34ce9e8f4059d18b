// One row of the manager's phone table and the flags it carries.
//
// A row stands for a port (with or without a phone answering on it), a
// Bluetooth device the search reported, a USB phone without a driver, or a
// device the Nokia layer reported. Its index in the table is its key for
// the phones window and for the attached clients.
#pragma once

#include <cstdint>
#include <string>

#include "common/ovcomm_protocol.h"
#include "platform/window.h"

namespace conman {

// LinkFlags: the link kind in the low byte (ovcomm::PortKind bits, or
// kLinkDrive), state bits above it.
enum LinkFlag : uint32_t {
  kLinkSerial = 0x01,
  kLinkInfrared = 0x02,
  kLinkUsb = 0x04,
  kLinkBluetooth = 0x08,
  kLinkDrive = 0x10,           // drawn by the phones window only; never created here
  kLinkKindMask = 0xFF,        // the low byte
  kLinkNokia = 0x100,          // reported by the Nokia connectivity layer
  kLinkNokiaPollMark = 0x200,  // not yet seen again by the running Nokia poll
  kLinkNotPaired = 0x400,      // Bluetooth device without a usable serial port
  kLinkInRangeOnly = 0x1000,   // Bluetooth device the search found in range only
  kLinkNoPort = 0x2000,        // device without port (a USB phone without driver)
};
// The link kind of a LinkFlags value (its low byte).
constexpr uint32_t LinkKind(uint32_t link_flags) { return link_flags & kLinkKindMask; }

// A user's "Test Com" on the entry, and how it ended.
enum class TestState : int32_t {
  kNone = 0,
  kPending = 1,   // a test was asked for
  kAnswered = 2,  // the phone answered after the test
  kFailed = 3,    // no answer within 30 s
};

struct PhoneEntry {
  int32_t ComPort = 0;  // 0 = no port
  uint32_t LinkFlags = 0;
  platform::HWND PortWindow = 0;    // the comm server's window for this port
  platform::HWND ServerWindow = 0;  // main window of the comm server process that owns it
  TestState RequestState = TestState::kNone;
  bool OwnServer = false;  // the server process was started for this entry
  std::string Manufacturer;
  std::string Model;
  std::string IMEI;      // or the serial number the Nokia layer reports
  std::string BaudRate;  // decimal, empty until a server reports one
  std::string BdAddress;
  std::string DeviceName;
  // When a phone connected, a test was asked for or RequestState changed:
  // platform::TickCount() (monotonic ms); 0 = never.
  int64_t TimeStamp = 0;
  int32_t PhoneType = 0;  // common::PhoneTypeCode
  int32_t NokiaValue = 0;

  // Free: LinkFlags, ServerWindow and PortWindow all 0.
  bool IsFree() const { return LinkFlags == 0 && ServerWindow == 0 && PortWindow == 0; }
  // Resets every field to 0 or empty.
  void Clear() { *this = PhoneEntry(); }
};

// A window of another program counts as gone when its title reads empty:
// destroyed, or its process ended (killed ones included).
inline bool WindowGone(platform::HWND hwnd) { return platform::GetWindowText(hwnd).empty(); }

// The entry's DeviceString (port "COM"n, COM0 without port; identity the IMEI,
// else the Bluetooth address; flags; baud rate; phone type).
ovcomm::DeviceString DeviceStringOf(const PhoneEntry& entry);
// The removal notice: "COM"n|manufacturer|model|IMEI|LinkFlags.
std::string RemovalNoticeOf(const PhoneEntry& entry);

}  // namespace conman
