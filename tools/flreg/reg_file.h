// The registry text format of flreg export and import.
//
//   Fernlink Registry 1
//   ; comment
//   [HKCU\Software\Orvale\CommServer]
//   "hWndMain"=sz:"12345"
//   @=sz:"the key's default value"
//   "Path"=expand:"%HOME%\\bin"
//   "Count"=dword:000005dc
//   "Blob"=hex:01,ff,00
//   "Names"=multi:"one\0two\0\0"
//   "Odd"=hex(11):01,02
//   "Gone"=-
//   [-HKCU\Software\Old]
//
// Quoted texts escape \\ \" \0 \t \n \r and other control bytes or bytes that
// are not UTF-8 as \xHH, so every value round-trips byte for byte. In a
// section header, control bytes and "%" are written as %HH. "[-KEY]" deletes
// a key with its tree and "Name"=- a value. A line "Name"="text" is
// short for sz.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/flreg/key_name.h"

namespace flreg {

inline constexpr const char* kFileHeader = "Fernlink Registry 1";

struct RegValue {
  std::string name;
  uint32_t type = 0;
  std::string data;
};

struct RegSection {
  KeyName key;
  std::vector<RegValue> values;
};

// One change that an import makes, in file order.
struct ImportStep {
  enum Kind { kCreateKey, kDeleteTree, kSetValue, kDeleteValue } kind = kCreateKey;
  KeyName key;
  RegValue value;  // name (and type, data) for value steps
};

std::string QuoteText(const std::string& bytes);
std::string FormatValueLine(const RegValue& value);
std::string FormatSectionHeader(const KeyName& key);
// The whole text of an export: the header line, then each section.
std::string FormatFile(const std::vector<RegSection>& sections);

// Parses an import text; on the first error returns false with a message
// naming the line ("line 4: ...") and gives no steps.
bool ParseFile(const std::string& text, std::vector<ImportStep>* steps, std::string* error);

}  // namespace flreg
