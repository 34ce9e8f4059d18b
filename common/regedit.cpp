/*
 * Text-based registry helpers over platform::registry. Reads turn typed values into text. Writes
 * create the key, store a string or a DWORD parsed from text with LeadingNumber and DwordFromText,
 * and judge success by reading the value back. Enumeration by index answers "-1" past the end,
 * which the tree-delete, move and copy loops test through EnumEnded, and each loop is capped by
 * one of the constants below. Store failures go to the debug log as RegEditErrorText lines.
 */
#include "common/regedit.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/debug.h"
#include "platform/registry.h"

namespace common {
namespace reg = platform::registry;
namespace {

// Returned by QueryRegValue for a value type it cannot turn into text.
constexpr int32_t kUnsupportedType = -1;
constexpr int32_t kMoreData = 234;  // ERROR_MORE_DATA: the value is larger than its type allows
// kMaxTreeSkips caps the subkeys one level may fail to delete, kMaxCopiedValues the indexes a copy
// or move visits, and kCopyFailuresToStop the number of end markers in a row that stop
// CopyRegValues.
constexpr int kMaxTreeSkips = 100;
constexpr int kMaxCopiedValues = 500;
constexpr int kCopyFailuresToStop = 5;

void ReportRegEditError(uint32_t hive, const std::string& key, const std::string& name) {
  DebugOut(RegEditErrorText(hive, key, name), kDebugLine, -1);
}

// The numeric value a text starts with, as Basic's Val reads it: leading
// blanks, sign, digits, a fraction, or &H followed by hex digits. 0 when the
// text does not start with a number.
double LeadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  // Example: "  &H1F" skips the blanks and gives 31. Hex digits stop at the first other character,
  // and the result is never negative.
  if (i + 1 < text.size() && text[i] == '&' && (text[i + 1] == 'H' || text[i + 1] == 'h')) {
    double value = 0;
    for (i += 2; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
      value = value * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return value;
  }
  const std::string rest = text.substr(i);
  const char* start = rest.c_str();
  // strtod also takes hex floats, "inf" and "nan"; accept only plain decimals.
  size_t j = (rest[0] == '+' || rest[0] == '-') ? 1 : 0;
  if (j >= rest.size() || !(std::isdigit(static_cast<unsigned char>(rest[j])) || rest[j] == '.')) {
    return 0;
  }
  // Examples: " 12.5kg" gives 12.5, "-.5" gives -0.5, and "0x10" or "inf" give 0.
  if (rest.compare(j, 2, "0x") == 0 || rest.compare(j, 2, "0X") == 0) return 0;
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  return end == start ? 0 : value;
}

// The integer part of data as a DWORD's bits; false when it does not fit in
// 32 bits (signed or unsigned).
bool DwordFromText(const std::string& data, int32_t* value) {
  const double number = std::trunc(LeadingNumber(data));
  // The signed and unsigned 32-bit ranges are accepted together, so "4294967295" and "-1" both
  // store the bits FFFFFFFF.
  if (!std::isfinite(number) || number < -2147483648.0 || number > 4294967295.0) return false;
  const auto wide = static_cast<int64_t>(number);
  *value = static_cast<int32_t>(static_cast<uint32_t>(wide));
  return true;
}

std::string DwordBytes(int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  std::string bytes(4, '\0');
  // Little-endian byte order: 0x12345678 becomes 78 56 34 12.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return bytes;
}

bool EnumEnded(const std::string& name) { return name.empty() || name == kRegEnumEnd; }

std::string Child(const std::string& key, const std::string& name) {
  // An empty parent gives the bare name, so no leading backslash is added.
  return key.empty() ? name : key + "\\" + name;
}

}  // namespace

std::string RegEditErrorText(uint32_t hive, const std::string& key, const std::string& name) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", hive);
  return "RegEdit error: " + std::string(hex) + ": " + key + " " + name;
}

std::string StripAtNull(const std::string& text) { return text.substr(0, text.find('\0')); }

int32_t QueryRegValue(const RegKey& key, const std::string& name, std::string* out) {
  reg::Value value;
  const int32_t rc = reg::QueryValue(key.hive, key.path, name, &value);
  if (rc != reg::kSuccess) return rc;
  switch (value.type) {
    case kRegSz:
    case kRegExpandSz:
    case kRegMultiSz:
    case kRegBinary:
      *out = value.data;
      return rc;
    case kRegDword: {
      // A DWORD longer than four bytes is refused, and shorter data is filled from the low byte
      // up. The bits are read as signed, so FF FF FF FF gives "-1".
      if (value.data.size() > 4) return kMoreData;
      uint32_t bits = 0;
      for (size_t i = 0; i < value.data.size(); ++i) {
        bits |= static_cast<uint32_t>(static_cast<unsigned char>(value.data[i])) << (8 * i);
      }
      *out = std::to_string(static_cast<int32_t>(bits));
      return rc;
    }
    default:
      return kUnsupportedType;
  }
}

std::string ReadRegValue(uint32_t hive, const std::string& key, const std::string& name) {
  std::string text;
  if (QueryRegValue(RegKey{hive, key}, name, &text) != reg::kSuccess) return "";
  // Only one trailing NUL goes, so a multi-string keeps its inner NULs and the last NUL of its
  // double ending.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

int32_t SetRegString(const RegKey& key, const std::string& name, const std::string& data,
                     uint32_t type) {
  if (data.empty()) return reg::DeleteValue(key.hive, key.path, name);
  return reg::SetValue(key.hive, key.path, name, type, data);
}

int32_t SetRegDword(const RegKey& key, const std::string& name, int32_t value, bool force) {
  if (value == 0 && !force) return reg::DeleteValue(key.hive, key.path, name);
  const int32_t rc = reg::SetValue(key.hive, key.path, name, kRegDword, DwordBytes(value));
  if (rc == reg::kSuccess) return rc;
  // A failed set is tried once more after the old value is deleted, and the answer is that second
  // result.
  reg::DeleteValue(key.hive, key.path, name);
  return reg::SetValue(key.hive, key.path, name, kRegDword, DwordBytes(value));
}

bool WriteRegValue(uint32_t hive, const std::string& key, const std::string& name,
                   const std::string& data, uint32_t type, int16_t /*flag*/, bool force) {
  const std::string path = !key.empty() && key[0] == '\\' ? key.substr(1) : key;
  if (path.empty()) return false;
  const RegKey open{hive, path};
  int32_t rc = reg::CreateKey(hive, path);
  if (rc == reg::kSuccess) {
    if (type == kRegSz || type == kRegExpandSz || type == kRegMultiSz) {
      rc = SetRegString(open, name, data, type);
    } else if (type == kRegDword) {
      int32_t number = 0;
      rc = DwordFromText(data, &number) ? SetRegDword(open, name, number, force)
                                        : reg::kInvalidParam;
    }
  }
  // The store's own refusals show in the read-back; a broken store, a bad
  // hive or name, or a number out of range is an error worth logging.
  if (rc == reg::kStoreFailed || rc == reg::kInvalidParam) {
    ReportRegEditError(hive, path, name);
    return false;
  }
  // Texts are compared as written. A DWORD confirms only when data is already in ReadRegValue's
  // form, e.g. "-1" rather than "&HFFFFFFFF". For a type that writes nothing, the answer rests on
  // what was already stored.
  return ReadRegValue(hive, path, name) == data;
}

std::string EnumRegKey(uint32_t hive, const std::string& key, int32_t index) {
  if (index < 0) return "";
  std::string name;
  if (reg::EnumKey(hive, key, static_cast<uint32_t>(index), &name) != reg::kSuccess) {
    return kRegEnumEnd;
  }
  return StripAtNull(name);
}

std::string EnumRegValue(uint32_t hive, const std::string& key, int32_t index) {
  if (index < 0) return "";
  std::string name;
  if (reg::EnumValue(hive, key, static_cast<uint32_t>(index), &name) != reg::kSuccess) {
    return kRegEnumEnd;
  }
  return StripAtNull(name);
}

bool DeleteRegValueOrKey(uint32_t hive, const std::string& key, const std::string& name) {
  if (!name.empty()) {
    // A missing or empty value counts as deleted; writing an empty string deletes the value
    // through SetRegString.
    if (ReadRegValue(hive, key, name).empty()) return true;
    WriteRegValue(hive, key, name, "", kRegSz);
    return WriteRegValue(hive, key, name, "", kRegSz);
  }
  const size_t slash = key.rfind('\\');
  if (slash == std::string::npos) return true;
  // A key that still has subkeys is refused by the store and stays.
  if (reg::DeleteKey(hive, key) == reg::kStoreFailed) {
    ReportRegEditError(hive, key, name);
    return false;
  }
  return true;
}

bool DeleteRegKeyTree(uint32_t hive, const std::string& key, const std::string& name) {
  if (!name.empty()) return DeleteRegValueOrKey(hive, key, name);
  // Index 0 is deleted over and over; only subkeys that stay move the index
  // on, so any number of subkeys goes, and a stubborn one cannot loop.
  for (int32_t index = 0; index < kMaxTreeSkips;) {
    const std::string child = EnumRegKey(hive, key, index);
    if (EnumEnded(child)) break;
    // Depth first: children are emptied before their parent, because DeleteRegValueOrKey leaves a
    // key that still has subkeys.
    DeleteRegKeyTree(hive, Child(key, child), "");
    if (reg::KeyExists(hive, Child(key, child))) ++index;
  }
  return DeleteRegValueOrKey(hive, key, "");
}

int32_t GetLastRegKeyIndex(uint32_t hive, const std::string& key) {
  auto exists = [&](int32_t index) { return !EnumEnded(EnumRegKey(hive, key, index)); };
  // Example: with subkeys at indexes 0 to 24, the steps of ten stop at 30 and the count down stops
  // at 24. With no subkeys it ends at 0, which is never probed.
  int32_t index = 10;
  while (index < 1000 && exists(index)) index += 10;
  while (index > 0 && !exists(index)) --index;
  return index;
}

bool RegKeyExists(uint32_t hive, const std::string& key, const std::string& name) {
  if (!reg::KeyExists(hive, key)) return false;
  if (name.empty()) return true;
  reg::Value value;
  return reg::QueryValue(hive, key, name, &value) == reg::kSuccess;
}

void MoveRegValues(uint32_t hive, const std::string& source, const std::string& target) {
  for (int32_t index = 0; index < kMaxCopiedValues; ++index) {
    const std::string name = EnumRegValue(hive, source, index);
    if (EnumEnded(name)) break;
    const std::string data = ReadRegValue(hive, source, name);
    // Every value is rewritten as a string, so a DWORD arrives as its decimal text; empty values
    // are not copied.
    if (!data.empty()) WriteRegValue(hive, target, name, data, kRegSz);
  }
  // The source key goes only if it has no subkeys, as DeleteRegValueOrKey decides.
  DeleteRegValueOrKey(hive, source, "");
}

void CopyRegValues(uint32_t source_hive, const std::string& source, uint32_t target_hive,
                   const std::string& target) {
  int failures = 0;
  for (int32_t index = 0; index < kMaxCopiedValues && failures < kCopyFailuresToStop; ++index) {
    const std::string name = EnumRegValue(source_hive, source, index);
    // Unlike MoveRegValues, one end marker does not stop the walk: five in a row do, and any name
    // found resets the count.
    if (EnumEnded(name)) {
      ++failures;
      continue;
    }
    failures = 0;
    const std::string data = ReadRegValue(source_hive, source, name);
    if (!data.empty()) WriteRegValue(target_hive, target, name, data, kRegSz);
  }
}

}  // namespace common
