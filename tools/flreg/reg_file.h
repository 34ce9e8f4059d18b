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

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/flreg/key_name.h"

namespace flreg {

inline constexpr const char* kFileHeader = "Fernlink Registry 1";

// Limits of an import: the longest line (a value line holds the whole value,
// binary data as three characters a byte), the largest file, and the
// deepest key (as the store's own limit).
inline constexpr size_t kMaxLineBytes = 1 << 20;     // 1 MiB
inline constexpr size_t kMaxImportBytes = 64 << 20;  // 64 MiB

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
  int line = 0;    // where in the file it came from
};

std::string QuoteText(const std::string& bytes);
std::string FormatValueLine(const RegValue& value);
std::string FormatSectionHeader(const KeyName& key);
// The whole text of an export: the header line, then each section.
std::string FormatFile(const std::vector<RegSection>& sections);

// Parses an import text; on the first error returns false with a message
// naming the line ("line 4: ...") and gives no steps. Text only: a NUL or
// other control byte (but tab and CR), bytes that are not UTF-8, a line
// longer than kMaxLineBytes, or a key deeper than the store takes are
// errors.
bool ParseFile(const std::string& text, std::vector<ImportStep>* steps, std::string* error);

// False, naming the value, when an export of `sections` would hold a line
// that import refuses (longer than kMaxLineBytes).
bool Importable(const std::vector<RegSection>& sections, std::string* error);

}  // namespace flreg
