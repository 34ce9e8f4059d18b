#include "commctrl/bridge/at_commands.h"

#include <gtest/gtest.h>

namespace bridge {
namespace {

struct LineCase {
  const char* line;
  bool refused;
  const char* phone_line;  // what goes to the phone ("" none)
};

TEST(AtCommands, WhatGoesToThePhoneWhatIsHandledHereWhatIsRefused) {
  const LineCase cases[] = {
      {"AT+CGMI", false, "AT+CGMI"},
      {"ATI", false, "ATI"},
      {"AT+CMEE=1;+CSCS?", false, "AT+CMEE=1;+CSCS?"},
      {"AT+CMGW=\"+46;70\";+CGMI", false, "AT+CMGW=\"+46;70\";+CGMI"},
      // This program's own settings: answered here, never sent.
      {"ATE0", false, ""},
      {"ATE1", false, ""},
      {"ATV0", false, ""},
      {"ATQ1", false, ""},
      {"ATZ", false, ""},
      {"AT&F", false, ""},
      {"AT&F0 E0 V1", false, ""},
      {"AT+IPR=115200", false, ""},
      {"ATS3=10", false, ""},
      // Mixed: the settings stay here, the rest goes.
      {"ATE0V1+CMEE=1", false, "AT+CMEE=1"},
      {"ATZ;+CGMM", false, "AT+CGMM"},
      {"AT+IPR?", false, "AT+IPR?"},
      {"ATS0=0", false, "ATS0=0"},
      // Voice calls stay in command mode; data calls do not.
      {"ATD+4670123456;", false, "ATD+4670123456;"},
      {"ATD+4670123456", true, ""},
      {"ATDT*99#", true, ""},
      {"ATE0D12345", true, ""},
      {"ATO", true, ""},
      {"AT+CMUX=0", true, ""},
      {"AT+CMUX=?", false, "AT+CMUX=?"},
      {"AT+CPROT=0", true, ""},
      {"AT+CPROT=?", false, "AT+CPROT=?"},
      {"AT*EOBEX", true, ""},
      {"ATE2", true, ""},
      // Read forms of this program's settings do not exist: no setting
      // changes and nothing odd reaches the phone.
      {"ATE?", true, ""},
      {"ATV?", true, ""},
      {"ATZ?", true, ""},
      {"ATI?", false, "ATI?"},
      {"AT+CGMI;ATO", true, ""},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    const ParsedLine p = ParseAtLine(c.line);
    EXPECT_TRUE(p.is_at);
    EXPECT_EQ(p.refused(), c.refused);
    if (!c.refused) {
      EXPECT_EQ(p.PhoneLine(), c.phone_line);
    }
  }
}

TEST(AtCommands, LocalCommandsCarryTheirSetting) {
  const ParsedLine p = ParseAtLine("ate0V1q0");
  ASSERT_EQ(p.commands.size(), 3u);
  EXPECT_EQ(p.commands[0].effect, LocalEffect::kEcho);
  EXPECT_FALSE(p.commands[0].on);
  EXPECT_EQ(p.commands[1].effect, LocalEffect::kVerbose);
  EXPECT_TRUE(p.commands[1].on);
  EXPECT_EQ(p.commands[2].effect, LocalEffect::kQuiet);
  EXPECT_FALSE(p.commands[2].on);
  // A bare letter is its value 0, as on a modem.
  EXPECT_FALSE(ParseAtLine("ATE").commands.at(0).on);
}

TEST(AtCommands, LinesThatAreNoAtCommandsAreSaidSo) {
  for (const char* line : {"", "A", "hello", "+++", "TA+CGMI", "A/"}) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(ParseAtLine(line).is_at);
  }
  // "AT" alone is a command (the phone says OK), with no parts.
  EXPECT_TRUE(ParseAtLine("at").is_at);
  EXPECT_TRUE(ParseAtLine("at").commands.empty());
}

}  // namespace
}  // namespace bridge
