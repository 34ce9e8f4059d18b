// Test helper: every value of an HKLM key, name to raw data.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/registry.h"

namespace fltest {

using RegistryValues = std::map<std::string, std::string>;

inline RegistryValues LocalMachineValuesOf(const std::string& key) {
  namespace reg = platform::registry;
  RegistryValues out;
  std::string name;
  for (uint32_t i = 0; reg::EnumValue(reg::kLocalMachine, key, i, &name) == reg::kSuccess; ++i) {
    reg::Value v;
    reg::QueryValue(reg::kLocalMachine, key, name, &v);
    out[name] = v.data;
  }
  return out;
}

}  // namespace fltest
