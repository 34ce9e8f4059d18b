// Process-wide state of the debug log, shared by its file and remote parts.
#pragma once

#include <cstdint>
#include <string>

#include "common/mem_mapped_file.h"
#include "platform/window.h"

namespace common::debug_internal {

// Registry keys that hold the debug settings.
inline constexpr const char* kFernlinkKey = "Software\\Kelvane\\Fernlink";
inline constexpr const char* kFernlinkDebugKey = "Software\\Kelvane\\Fernlink\\Debug";
inline constexpr const char* kOrvaleDebugKey = "Software\\Orvale\\Debug";

struct DebugState {
  bool enabled = false;
  int32_t level = 0;
  std::string log_file;
  std::string prefix;
  std::string indent;
  platform::HWND remote_window = 0;
  int32_t mode = 0;
  uint32_t call_counter = 0;
  // Created at set-up and kept until the process ends.
  cMemMappedFile* shared = nullptr;
  std::string program_name;  // empty: the executable's name
  int32_t error_number = 0;
  std::string error_description;
  bool error_shown = false;  // error 339 went to stderr already
};

// Never destroyed: objects that log from their destructors at exit still
// find it.
DebugState& State();

// A setting as text, or "" when missing.
std::string ReadSetting(uint32_t hive, const std::string& key, const std::string& name);
// The setting as a number, the way a text is read as one (0 when it is none).
int32_t ReadNumber(uint32_t hive, const std::string& key, const std::string& name);

}  // namespace common::debug_internal
