/*
 * Drives CheckComm2 against ScriptedDevice, a target that answers from a table keyed by the exact
 * bytes sent and records every send. Tests can therefore check both the stored identity and which
 * commands went out. Phone builds a device that answers AT, AT+CGSN, AT+CGMI and one model
 * command. Single tests then override replies or add extra commands.
 */
#include "commserver/identify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace commx {
namespace {

// A device that answers each command from a table; commands it does not know
// get no answer at all.
class ScriptedDevice : public IdentifyTarget {
 public:
  // Keys include the trailing CR that SendReceive2 appends.
  std::map<std::string, std::string> replies;
  // Every text sent, in order, repeats included.
  std::vector<std::string> sent;
  bool attached = true;
  ovcomm::PortKind port_type = ovcomm::PortKind::kSerial;
  PhoneIdentity id;

  int ComSendReceive(const std::string& text, std::string* answer) override {
    sent.push_back(text);
    auto it = replies.find(text);
    *answer = it == replies.end() ? "" : it->second;
    return 0;
  }
  void Drain() override {}
  bool UnloadRequested() const override { return false; }
  bool CheckIfAnyAppAttached() override { return attached; }
  void DisableQuitTimer() override {}
  ovcomm::PortKind PortType() const override { return port_type; }
  void SetTimeOutReceive(int32_t) override {}
  void PumpMessages() override {}
  void SleepMs(int) override {}
  void DebugLog(const std::string&) override {}
  PhoneIdentity& Identity() override { return id; }

  // Takes the command without its CR and looks for it with one appended.
  bool Sent(const std::string& command) const {
    return std::find(sent.begin(), sent.end(), command + "\r") != sent.end();
  }
};

// Frames a payload as an echo-off answer: blank line, payload, blank line, OK.
std::string Ok(const std::string& payload) { return "\r\n" + payload + "\r\n\r\nOK\r\n"; }

ScriptedDevice Phone(const std::string& maker, const std::string& model_command,
                     const std::string& model) {
  ScriptedDevice d;
  d.replies["AT\r"] = "\r\nOK\r\n";
  d.replies["AT+CGSN\r"] = Ok("351234567890123");
  d.replies["AT+CGMI\r"] = Ok(maker);
  d.replies[model_command + "\r"] = Ok(model);
  return d;
}

TEST(CheckComm2, IdentifiesASonyEricssonWithGmm) {
  ScriptedDevice d = Phone("Sony Ericsson", "AT+GMM", "K800i");
  EXPECT_EQ(CheckComm2(d, false), 0);
  EXPECT_EQ(d.id.IMEI, "351234567890123");
  EXPECT_EQ(d.id.manufacturer, "Sony Ericsson");
  EXPECT_EQ(d.id.model, "K800i");
  // Pins the numeric type expected from this maker text.
  EXPECT_EQ(d.id.PhoneType, 3);
  EXPECT_TRUE(d.Sent("AT+GMM"));
  EXPECT_FALSE(d.Sent("AT+CGMM"));
}

TEST(CheckComm2, RefusesNoiseThatHappensToHoldOk) {
  ScriptedDevice d = Phone("Sony Ericsson", "AT+GMM", "K800i");
  // HoldsOkLine refuses this reply, so identification stops after AT with -1 and sends no further
  // command.
  d.replies["AT\r"] = std::string("\xe1\x07q#OK\x9c\xfe", 8);
  EXPECT_EQ(CheckComm2(d, false), -1);
  EXPECT_FALSE(d.Sent("AT+CGSN"));
  EXPECT_EQ(d.id.manufacturer, "");
}

TEST(CheckComm2, RefusesAModem) {
  ScriptedDevice d = Phone("Conexant", "AT+CGMM", "HSF");
  // Preset so the test can see that a refused modem leaves PhoneType unwritten.
  d.id.PhoneType = 42;
  EXPECT_EQ(CheckComm2(d, false), -1);
  EXPECT_EQ(d.id.PhoneType, 42);
  EXPECT_FALSE(d.Sent("AT+CGMM"));
}

TEST(CheckComm2, TakesTheImeiFromAtImeiWhenCgsnFails) {
  ScriptedDevice d = Phone("Nokia", "AT+CGMM", "Nokia 6230i");
  // GetAnswer reduces this to an empty payload, which Usable refuses, so AT+IMEI is asked next.
  d.replies["AT+CGSN\r"] = "\r\nERROR\r\n";
  d.replies["AT+IMEI\r"] = Ok("354444444444444");
  EXPECT_EQ(CheckComm2(d, false), 0);
  EXPECT_EQ(d.id.IMEI, "354444444444444");
}

TEST(CheckComm2, MakerQuirks) {
  struct Case {
    const char* name;
    const char* maker;
    const char* model_answer;
    std::map<std::string, std::string> extra;
    const char* model;
  };
  const Case cases[] = {
      {"Nokia N89 with an RM-348 board is an N79",
       "Nokia",
       "Nokia N89-1",
       {{"ATI2\r", Ok("RM-348")}},
       "N79"},
      {"Nokia N89 stays N89 on another board", "Nokia", "N89-1", {{"ATI2\r", Ok("RM-100")}}, "N89"},
      {"Siemens model from AT^WPPN", "SIEMENS", "S65", {{"AT^WPPN\r", Ok("A,S65")}}, "S65"},
      {"Motorola model after Model=",
       "Motorola CE, Copyright 2004",
       "+CGMM: \"GSM900\",\"GSM1800\",\"MODEL=V3\"",
       {},
       "V3"},
      {"Samsung GT-I prefix dropped", "SAMSUNG", "GT-I9000", {}, "I9000"},
  };
  for (const Case& c : cases) {
    ScriptedDevice d = Phone(c.maker, "AT+CGMM", c.model_answer);
    // Extra replies are added on top of the Phone defaults, or replace them.
    for (const auto& [cmd, reply] : c.extra) d.replies[cmd] = reply;
    EXPECT_EQ(CheckComm2(d, false), 0) << c.name;
    EXPECT_EQ(d.id.model, c.model) << c.name;
  }
}

TEST(CheckComm2, StopAfterAtSendsNothingElse) {
  ScriptedDevice d = Phone("Sony Ericsson", "AT+GMM", "K800i");
  EXPECT_EQ(CheckComm2(d, true), 0);
  // The transfer result of the AT exchange, 0 here, becomes the return value.
  EXPECT_EQ(d.sent, std::vector<std::string>{"AT\r"});
}

TEST(CheckComm2, NobodyLeftSendsNothing) {
  ScriptedDevice d = Phone("Sony Ericsson", "AT+GMM", "K800i");
  d.attached = false;
  EXPECT_EQ(CheckComm2(d, false), kNobodyAttached);
  EXPECT_TRUE(d.sent.empty());
}

TEST(CheckComm2, SilentDeviceIsAskedTwiceOrFiveTimesOnBluetooth) {
  ScriptedDevice serial;
  EXPECT_EQ(CheckComm2(serial, false), -1);
  // AT is sent twice on a serial port, both sends go unanswered, and the result is -1.
  EXPECT_EQ(serial.sent.size(), 2u);
  ScriptedDevice bluetooth;
  bluetooth.port_type = ovcomm::PortKind::kBluetooth;
  EXPECT_EQ(CheckComm2(bluetooth, false), -1);
  EXPECT_EQ(bluetooth.sent.size(), 5u);
}

TEST(CheckComm2, GarbledEchoIsAskedAgainAtMostThreeTimes) {
  ScriptedDevice d = Phone("Sony Ericsson", "AT+GMM", "K800i");
  d.replies["AT+CGSN\r"] = Ok("AT+CGXX");  // payload keeps beginning with AT+
  CheckComm2(d, false);
  // Trace: GetAnswer yields "AT+CGXX", which begins with "AT+", so the command is resent until the
  // third try is accepted.
  EXPECT_EQ(std::count(d.sent.begin(), d.sent.end(), "AT+CGSN\r"), 3);
}

}  // namespace
}  // namespace commx
