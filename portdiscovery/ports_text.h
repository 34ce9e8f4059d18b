// Text and registry helpers shared by the routines of port discovery.
#pragma once

#include <cstdint>
#include <string>

#include "platform/hardware_keys.h"

namespace portdiscovery::detail {

// HKEY_LOCAL_MACHINE keys the port routines read; the hardware keys the
// platform fills are defined with it.
using platform::kEnumUsbKey;
using platform::kSerialCommKey;
inline constexpr const char* kModemClass =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}";

// Reads of the local-machine hive through registry access: an empty text
// when missing; enumerations give "-1" past the end.
std::string ReadHklm(const std::string& key, const std::string& name);
std::string EnumHklmValue(const std::string& key, int32_t index);
std::string EnumHklmKey(const std::string& key, int32_t index);
// The walks over enumerations stop at the first empty or "-1" name.
bool EnumEnded(const std::string& name);

std::string Upper(std::string s);
std::string Lower(std::string s);
bool Contains(const std::string& text, const std::string& part);
bool ContainsNoCase(const std::string& text, const std::string& part);
bool StartsWith(const std::string& text, const std::string& prefix);
bool EndsWith(const std::string& text, const std::string& suffix);
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);
// Characters from the 1-based position `start` on ("Mid"); empty past the end.
std::string Mid(const std::string& text, size_t start);

// The number a text starts with (blanks, sign, digits), as a 32-bit value.
// False when there is none or it does not fit; *out is then left as it was.
bool LeadingInt(const std::string& text, int32_t* out);
// The same, 0 when there is no number.
int32_t Val(const std::string& text);

// "\Device\" followed by `i` as eight upper-case hex digits.
std::string HexDeviceName(int32_t i);
// Four decimal digits ("0007").
std::string FourDigits(int32_t i);

// The port text in a friendly name "USB Serial Port (COM5)": from the "C"
// of "(COM" up to the next ")" (or the end); empty without "(COM".
std::string PortInFriendlyName(const std::string& friendly_name);
// The number after the last "COM" of a friendly name such as
// "Standard Serial over Bluetooth link (COM8)"; 0 without one.
int32_t NumberAfterCom(const std::string& friendly_name);
// The ending rule of the exclusion lists: 1 when a device name (or, in port
// mode, the device name found for a port text) may be probed, 0 when not.
int32_t CheckEndings(const std::string& device, bool port_mode);

// Entry, exit and plain-line traces of the debug log under a routine's name.
void TraceEntry(const char* routine);
void TraceExit(const char* routine);
void TraceLine(const std::string& text);

}  // namespace portdiscovery::detail
