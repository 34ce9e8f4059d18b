// Registry fixtures for the port discovery tests: a private store per test
// and a clock the test moves by hand.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/regedit.h"
#include "platform/hardware_keys.h"
#include "portdiscovery/ports.h"
#include "tests/support/temp_home.h"

namespace portdiscovery::testing {

using NamedValues = std::vector<std::pair<std::string, std::string>>;

inline void SetHklm(const std::string& key, const std::string& name, const std::string& data) {
  ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine, key, name, data));
}

// SERIALCOMM values in the order given (the registry keeps creation order).
inline void SetSerialComm(const NamedValues& values) {
  for (const auto& [name, data] : values) SetHklm(platform::kSerialCommKey, name, data);
}

class PortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPortsState();
    GlobalPorts().Clock = [this] { return now; };
  }
  void TearDown() override { ResetPortsState(); }

  fltest::TempHome home;
  float now = 36000;  // 10:00:00
};

}  // namespace portdiscovery::testing
