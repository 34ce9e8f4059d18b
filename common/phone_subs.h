// Manufacturer and model names as phones and drivers report them, turned
// into one maker code, one tidy device name and one bare model name.
// Pure text functions.
#pragma once

#include <cstdint>
#include <string>

namespace common {

// Maker codes (the PhoneType of a port object and of a phone table entry).
enum PhoneTypeCode : int32_t {
  kPhoneUnknown = 0,
  kPhoneSiemens = 1,
  kPhoneSony = 2,
  kPhoneSonyEricsson = 3,
  kPhoneEricsson = 4,
  kPhoneNokia = 5,
  kPhoneSamsung = 6,
  kPhoneBenQ = 7,
  kPhoneMotorola = 8,
  kPhoneLG = 9,
  kPhoneApple = 10,
  kPhoneGigaset = 11,
};

// The maker named anywhere in the text (case ignored); the first of
// Samsung, BenQ, Siemens, Gigaset, Nokia, Sony Ericsson, Sony, Ericsson,
// Motorola, LG, Apple that appears wins. 0 when none does.
int32_t GetPhoneType(const std::string& text);

// Removes doubled maker names ("Nokia\Nokia 6230i" -> "Nokia\6230i"),
// spells long maker names short, and with blanks_for_backslash turns every
// "\" into a blank.
std::string NormalizeDeviceName(const std::string& text, bool blanks_for_backslash);

// The model without maker names, trimmed of blanks.
std::string CleanModel(const std::string& text);

}  // namespace common
