// Pure rules of the manager's USB device handling: which driverless USB
// device is a phone, how old its first sighting is, how the ignore list is
// written, and the driver installer's arguments. No I/O here; the routines
// that read the registry and start programs live in manager_devices.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace conman {

// The driver installer, an outside program of the family.
inline constexpr const char* kDriverInstaller = "ovInstallDrivers.exe";
// Programs whose running means a driver installation is under way: our
// installer (while it binds a kernel driver) and the kernel's module loader.
inline constexpr const char* kDriverInstallPrograms[] = {"ovInstallDrivers", "modprobe"};

// Limits of the walk over the USB device tree.
constexpr int32_t kMaxUsbDevices = 800;
constexpr int32_t kMaxUsbInstances = 50;
// A driverless device first seen longer ago than this is ignored for good.
constexpr int32_t kDriverlessIgnoreDays = 30;
// Driverless entries older than this are cleared before each listing, ms.
constexpr int64_t kBrokenUsbAgeMs = 60000;

// True when a driverless USB device's description names a phone: not empty,
// none of "USB ROM", "ethernet", "management", "bulk", and one of the phone
// makers' words (all compared without regard to case).
bool IsDriverlessPhoneDescription(const std::string& description);

// Whether `item` is an item of the ignore list held as "a;b;c" (exact case).
bool IgnoreListHas(const std::string& ignored_ports, const std::string& item);
// The registry text of an ignore list held as "a;b;c": items separated by
// blanks, an item with a blank inside double quotes.
std::string IgnoreText(const std::string& ignored_ports);

// `lastseen` as written: the local date as "YYYY-MM-DD".
std::string FormatLastSeen(std::chrono::system_clock::time_point when);
// Whole days from the date in `text` to the local date of `now`; nullopt
// when the text is no date ("YYYY-MM-DD", or the locale's date format).
std::optional<int32_t> DaysSinceLastSeen(const std::string& text,
                                         std::chrono::system_clock::time_point now);

// The installer's argument text for a phone type (common::PhoneTypeCode):
// its four numbers, each followed by a blank, then `file`.
std::string InstallerArguments(int32_t phone_type, const std::string& file);

}  // namespace conman
