// Registry access for every program of the family: values read and written
// as text, subkeys and values enumerated by index, values and keys deleted.
//
// Callers never hold keys open: each call names the hive, the key path and
// the value name, and the store (platform/registry.h) does the rest. Texts
// are UTF-8 throughout. Nothing throws; failures come back as empty texts,
// "-1" (end of an enumeration) or false, as each routine says. Several
// processes may read and write the same keys; the last writer wins.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace common {

// The hives and value types of the store, under the names callers use.
constexpr uint32_t kHkeyCurrentUser = platform::registry::kCurrentUser;
constexpr uint32_t kHkeyLocalMachine = platform::registry::kLocalMachine;
constexpr uint32_t kRegSz = platform::registry::kString;
constexpr uint32_t kRegExpandSz = platform::registry::kExpandString;
constexpr uint32_t kRegBinary = platform::registry::kBinary;
constexpr uint32_t kRegDword = platform::registry::kDword;
constexpr uint32_t kRegMultiSz = platform::registry::kMultiString;

// End marker of EnumRegKey and EnumRegValue.
inline constexpr const char* kRegEnumEnd = "-1";

// An "open" key: where the helpers below act. Opening costs nothing here.
struct RegKey {
  uint32_t hive = kHkeyCurrentUser;
  std::string path;
};

// The value as text: strings and binary data as their bytes (one trailing
// NUL dropped), a DWORD as signed decimal ("-1" for 0xFFFFFFFF), a
// multi-string with its inner NULs. Empty when missing or unreadable.
std::string ReadRegValue(uint32_t hive, const std::string& key, const std::string& name);

// Writes `data` with type 1, 2 or 7 as a string (an empty text deletes the
// value) or with type 4 as a number (the integer part of data; 0 deletes the
// value unless `force`). Other types write nothing. A single leading "\" of
// the key is dropped; an empty key writes nothing. True when the value reads
// back equal to `data`. `flag` is accepted and ignored.
bool WriteRegValue(uint32_t hive, const std::string& key, const std::string& name,
                   const std::string& data, uint32_t type = kRegSz, int16_t flag = 0,
                   bool force = false);

// Name of the subkey (sorted by name) or value (creation order) at `index`;
// "-1" past the end or when the key is missing; empty for a negative index.
std::string EnumRegKey(uint32_t hive, const std::string& key, int32_t index);
std::string EnumRegValue(uint32_t hive, const std::string& key, int32_t index);

// With a value name: deletes that value (true also when it was not there).
// Without: deletes the key's last part below its parent when the key has no
// subkeys; a key that still has subkeys, or a path without "\", stays and
// the answer is still true. False only when the store failed.
bool DeleteRegValueOrKey(uint32_t hive, const std::string& key, const std::string& name);

// Highest index at which a subkey exists (probing in steps of ten up to
// 1000); 0 when there is none.
int32_t GetLastRegKeyIndex(uint32_t hive, const std::string& key);

// Raw query of one value into *out: Windows result code (0 success, 2 not
// found, ...), -1 for an unsupported type. On failure *out is left as it was.
int32_t QueryRegValue(const RegKey& key, const std::string& name, std::string* out);
// Sets a text value of the given type, or deletes it when `data` is empty.
int32_t SetRegString(const RegKey& key, const std::string& name, const std::string& data,
                     uint32_t type);
// Sets a DWORD; 0 without `force` deletes the value instead.
int32_t SetRegDword(const RegKey& key, const std::string& name, int32_t value, bool force);

// The text up to its first NUL.
std::string StripAtNull(const std::string& text);

// True when the key exists and, when a value name is given, that value too.
bool RegKeyExists(uint32_t hive, const std::string& key, const std::string& name);

// As DeleteRegValueOrKey, but a key goes with all its subkeys.
bool DeleteRegKeyTree(uint32_t hive, const std::string& key, const std::string& name);

// Copies every non-empty value, as a string, from one key to another;
// MoveRegValues then deletes the source key.
void MoveRegValues(uint32_t hive, const std::string& source, const std::string& target);
void CopyRegValues(uint32_t source_hive, const std::string& source, uint32_t target_hive,
                   const std::string& target);

// The debug-log line for a failed registry operation:
// "RegEdit error: 80000001: Software\Orvale\CommServer Ignore".
std::string RegEditErrorText(uint32_t hive, const std::string& key, const std::string& name);

}  // namespace common
