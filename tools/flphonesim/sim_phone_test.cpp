/*
 * Unit tests of SimPhone with no port: each test builds a phone from a named profile, pushes
 * command lines through Receive at a chosen rate and compares the echo and reply bytes with exact
 * expected framing. A parameterized suite checks identification commands across profiles and
 * rates. The other tests cover echo and reset, the extended error modes, keypad commands, the
 * answer limit, lines split across calls together with the on_command log, and the extra delays of
 * answers and unsolicited lines. Echo and error mode persist between Exchange calls on one phone,
 * so the order of calls within a test matters.
 */
#include "tools/flphonesim/sim_phone.h"

#include <gtest/gtest.h>

namespace phonesim {
namespace {

// What the phone sends back for one command line at a rate: echo + answer.
std::string Exchange(SimPhone& phone, const std::string& line, uint32_t baud) {
  std::string echo;
  std::vector<std::string> replies;
  phone.Receive(line, baud, &echo, &replies);
  // Replies are appended after the echo in the order Receive produced them; no delays vector is
  // passed, so this helper shows bytes only, never timing.
  for (const std::string& r : replies) echo += r;
  return echo;
}

const Profile& P(const char* name) {
  static const Profile kUnknown;  // a failed look-up fails the test, not the program
  const Profile* p = FindProfile(name);
  EXPECT_NE(p, nullptr) << name;
  // The static default profile lives for the whole run, so the reference handed back never dangles
  // even when the look-up failed.
  return p != nullptr ? *p : kUnknown;
}

// One identification check; the command is stored without its carriage return, which the test
// appends before sending.
struct IdCase {
  const char* profile;
  const char* command;
  const char* reply;  // with echo on, exactly as the phone frames it
};

class Identification : public ::testing::TestWithParam<IdCase> {};

// A fresh phone is built for each of the eight probe rates, so no echo or error state carries
// over. The reply must match exactly at rates AnswersAt accepts and be empty at the rest; cases
// that expect an empty reply pass whichever way AnswersAt decides.
TEST_P(Identification, AnswersWithItsFramingAtEachOfItsRatesOnly) {
  const IdCase& c = GetParam();
  const Profile& profile = P(c.profile);
  for (uint32_t baud : {300u, 2400u, 9600u, 19200u, 57600u, 115200u, 230400u, 921600u}) {
    SimPhone phone(profile);
    const bool listed = phone.AnswersAt(baud);
    const std::string got = Exchange(phone, std::string(c.command) + "\r", baud);
    if (listed) {
      EXPECT_EQ(got, c.reply) << c.profile << " at " << baud;
    } else {
      EXPECT_EQ(got, "") << c.profile << " must not answer at " << baud;
    }
  }
}

// The expected strings pin each profile's framing byte for byte: most put "\r\r\n" after the
// echoed command and a blank line between information text and OK, while the rows for one profile
// show a different layout, such as "AT+CGMM\r\nGT-I9000\r\n\nOK\r\n".
INSTANTIATE_TEST_SUITE_P(
    Profiles, Identification,
    ::testing::Values(
        IdCase{"k800i", "AT", "AT\r\r\nOK\r\n"},
        IdCase{"k800i", "AT+CGMI", "AT+CGMI\r\r\nSony Ericsson\r\n\r\nOK\r\n"},
        IdCase{"k800i", "AT+CGMM", "AT+CGMM\r\r\nAAD-3022031-BV\r\n\r\nOK\r\n"},
        IdCase{"k800i", "AT+GMM", "AT+GMM\r\r\nK800i\r\n\r\nOK\r\n"},
        IdCase{"k800i", "AT+CGSN", "AT+CGSN\r\r\n351234567890123\r\n\r\nOK\r\n"},
        IdCase{"k800i", "AT+IMEI", "AT+IMEI\r\r\nERROR\r\n"},
        IdCase{"n79", "AT+CGMM", "AT+CGMM\r\r\nNokia N89\r\n\r\nOK\r\n"},
        IdCase{"n79", "ATI2",
               "ATI2\r\r\nV 31.0.008\r\n\r\n24-11-08\r\n\r\nRM-348\r\n\r\n(c) Nokia\r\n\r\nOK\r\n"},
        IdCase{"s65", "AT+CGMI", "AT+CGMI\r\r\nSIEMENS\r\n\r\nOK\r\n"},
        IdCase{"s65", "AT^WPPN", "AT^WPPN\r\r\nA,S65\r\n\r\nOK\r\n"},
        IdCase{"motorola", "AT+CGMI",
               "AT+CGMI\r\r\n+CGMI: \"Motorola CE, Copyright 2004\"\r\n\r\nOK\r\n"},
        IdCase{"motorola", "AT+CGMM",
               "AT+CGMM\r\r\n+CGMM: "
               "\"GSM900\",\"GSM1800\",\"GSM1900\",\"GSM850\",\"MODEL=V3\"\r\n\r\nOK\r\n"},
        IdCase{"motorola", "AT+CGSN", "AT+CGSN\r\r\n+CGSN: IMEI353624010000018\r\n\r\nOK\r\n"},
        IdCase{"galaxy", "AT+CGMM", "AT+CGMM\r\nGT-I9000\r\n\nOK\r\n"},
        IdCase{"galaxy", "AT+CPMS=?", "AT+CPMS=?\r\nOK\r\n"},
        IdCase{"modem", "AT", "AT\r\r\nOK\r\n"},
        IdCase{"modem", "AT+CGMI", "AT+CGMI\r\r\nERROR\r\n"},
        IdCase{"modem", "AT+GMI", "AT+GMI\r\r\nConexant\r\n\r\nOK\r\n"},
        IdCase{"serial19200", "AT+CGMM", "AT+CGMM\r\r\nME45\r\n\r\nOK\r\n"},
        IdCase{"silent", "AT", ""}, IdCase{"garbage", "AT", ""}),
    [](const auto& param_info) {
      // Test names may hold only letters, digits and underscores, so every other character becomes
      // '_'. The index keeps names unique; for example, case 16 becomes "modem_AT_CGMI_16".
      std::string n = std::string(param_info.param.profile) + "_" + param_info.param.command;
      for (char& ch : n) {
        // The cast to unsigned char is needed because isalnum is undefined for negative char
        // values.
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n + "_" + std::to_string(param_info.index);
    });

// Rates on both sides of 19200 are probed, so the profile must accept that single rate and refuse
// every rate above and below it.
TEST(SimPhone, Serial19200AnswersOnlyAt19200) {
  SimPhone phone(P("serial19200"));
  EXPECT_TRUE(phone.AnswersAt(19200));
  EXPECT_FALSE(phone.AnswersAt(115200));
  EXPECT_FALSE(phone.AnswersAt(921600));
  EXPECT_FALSE(phone.AnswersAt(9600));
}

// The ATE0 line itself still comes back because characters are echoed as they arrive, before the
// command runs. ATZ is not echoed, but it turns echo back on for the lines after it.
TEST(SimPhone, EchoStopsAfterAte0AndComesBackWithAtz) {
  SimPhone phone(P("k800i"));
  EXPECT_EQ(Exchange(phone, "ATE0\r", 115200),
            "ATE0\r\r\nOK\r\n");  // the command itself was echoed
  EXPECT_EQ(Exchange(phone, "AT+CGMI\r", 115200), "\r\nSony Ericsson\r\n\r\nOK\r\n");
  EXPECT_EQ(Exchange(phone, "ATZ\r", 115200), "\r\nOK\r\n");
  EXPECT_EQ(Exchange(phone, "AT\r", 115200), "AT\r\r\nOK\r\n");
}

// Echo is switched off first so that each expected string holds only the answer. With CMEE at 0 a
// refused command gives a plain ERROR, CMEE=1 gives a numeric +CME ERROR (3 for this refusal), and
// CMEE=2 gives the verbose text; AT+CMEE? reads back the mode in effect.
TEST(SimPhone, ExtendedErrorsFollowCmee) {
  SimPhone phone(P("k800i"));
  EXPECT_EQ(Exchange(phone, "ATE0\r", 115200), "ATE0\r\r\nOK\r\n");
  EXPECT_EQ(Exchange(phone, "AT*SEAPP=\"application/none\",1\r", 115200), "\r\nERROR\r\n");
  EXPECT_EQ(Exchange(phone, "AT+CMEE=1\r", 115200), "\r\nOK\r\n");
  EXPECT_EQ(Exchange(phone, "AT*SEAPP=\"application/none\",1\r", 115200), "\r\n+CME ERROR: 3\r\n");
  EXPECT_EQ(Exchange(phone, "AT+CMEE=2\r", 115200), "\r\nOK\r\n");
  EXPECT_EQ(Exchange(phone, "AT*SEAPP=\"application/none\",1\r", 115200),
            "\r\n+CME ERROR: operation not allowed\r\n");
  // An unsupported character set is a different refusal from the one above, shown here in verbose
  // form.
  EXPECT_EQ(Exchange(phone, "AT+CSCS=\"KOI8\"\r", 115200),
            "\r\n+CME ERROR: operation not supported\r\n");
  // Commands it does not know at all stay a plain ERROR.
  EXPECT_EQ(Exchange(phone, "AT+XYZZY\r", 115200), "\r\nERROR\r\n");
  EXPECT_EQ(Exchange(phone, "AT+CMEE?\r", 115200), "\r\n+CMEE: 2\r\n\r\nOK\r\n");
}

TEST(SimPhone, SonyEricssonKeypadCommands) {
  SimPhone phone(P("k800i"));
  Exchange(phone, "ATE0\r", 921600);
  const std::string keys = Exchange(phone, "AT*EKEY=?\r", 921600);
  // Quotes are stripped so that the check holds whether or not each key name is quoted; each
  // fragment includes a neighbouring comma so that it matches a whole key name.
  std::string unquoted;
  for (char c : keys) {
    if (c != '"') unquoted += c;
  }
  for (const char* k : {",E", ",:R", ",s,", ",:A", ",:B"}) {
    EXPECT_NE(unquoted.find(k), std::string::npos) << k << " missing from " << keys;
  }
  const std::string ok = "\r\nOK\r\n";
  EXPECT_EQ(Exchange(phone, "AT+CSCS=\"UTF-8\"\r", 921600), ok);
  EXPECT_EQ(Exchange(phone, "AT+CSCS?\r", 921600), "\r\n+CSCS: \"UTF-8\"\r\n" + ok);
  EXPECT_EQ(Exchange(phone, "AT+CKPD=\"<\"\r", 921600), ok);
  EXPECT_EQ(Exchange(phone, "AT+CKPD=\":C\",250\r", 921600), ok);
  EXPECT_EQ(Exchange(phone, "AT*EKEY=1,\"E\",2\r", 921600), ok);
  // A key name outside the listed set is refused with a plain ERROR, because CMEE is still 0 at
  // this point.
  EXPECT_EQ(Exchange(phone, "AT*EKEY=1,\":X\",2\r", 921600), "\r\nERROR\r\n");
  EXPECT_EQ(Exchange(phone, "AT*EKSE=97\r", 921600), ok);
  EXPECT_EQ(Exchange(phone, "AT*SEAPP=\"application/SEMC.audioplayer\",1\r", 921600), ok);
  // CLCK mode 2 queries the lock, and modes 1 and 0 set and clear it; the getter afterwards
  // confirms that mode 0 really unlocked it.
  EXPECT_EQ(Exchange(phone, "AT+CLCK=\"CS\",2\r", 921600), "\r\n+CLCK: 0\r\n" + ok);
  EXPECT_EQ(Exchange(phone, "AT+CLCK=\"CS\",1\r", 921600), ok);
  EXPECT_EQ(Exchange(phone, "AT+CLCK=\"CS\",2\r", 921600), "\r\n+CLCK: 1\r\n" + ok);
  EXPECT_EQ(Exchange(phone, "AT+CLCK=\"CS\",0\r", 921600), ok);
  EXPECT_FALSE(phone.keypad_locked());
  // Concatenated commands run in order and stop at the first error.
  EXPECT_EQ(Exchange(phone, "AT+CMEE=2;+CSCS=\"GSM\"\r", 921600), ok);
  // A single OK answered the whole line, and the CMEE part took effect.
  EXPECT_EQ(phone.extended_errors(), 2);
}

TEST(SimPhone, OtherPhonesKnowNoKeypadCommands) {
  SimPhone phone(P("n79"));
  // This profile does not know the command, so it gives a plain ERROR after the echo.
  EXPECT_EQ(Exchange(phone, "AT*EKEY=?\r", 115200), "AT*EKEY=?\r\r\nERROR\r\n");
}

TEST(SimPhone, FlakyPhoneGoesQuietAfterItsCommands) {
  // The limit of 2 passed to the constructor replaces the profile's own limit. From the third line
  // on there is neither echo nor answer, whatever the command.
  SimPhone phone(P("flaky"), 2);
  EXPECT_EQ(Exchange(phone, "AT\r", 115200), "AT\r\r\nOK\r\n");
  EXPECT_EQ(Exchange(phone, "AT\r", 115200), "AT\r\r\nOK\r\n");
  EXPECT_EQ(Exchange(phone, "AT\r", 115200), "");
  EXPECT_EQ(Exchange(phone, "AT+CGMI\r", 115200), "");
}

TEST(SimPhone, LinesArriveInPiecesAndEveryLineIsReported) {
  SimPhone phone(P("k800i"));
  std::vector<std::string> log;
  phone.on_command = [&](const std::string& line, uint32_t baud, bool answered) {
    log.push_back(std::to_string(baud) + (answered ? " + " : " - ") + line);
  };
  // Each fragment is echoed as soon as it arrives, while the answer waits for the carriage return
  // that completes the line.
  EXPECT_EQ(Exchange(phone, "A", 19200), "A");
  EXPECT_EQ(Exchange(phone, "T+CG", 19200), "T+CG");
  EXPECT_EQ(Exchange(phone, "MI\r", 19200), "MI\r\r\nSony Ericsson\r\n\r\nOK\r\n");
  Exchange(phone, "AT\r", 9600);
  Exchange(phone, "hello\r", 19200);
  // on_command fires once per completed line, with the rate at which that line completed. answered
  // is false both for a rate the profile refuses (9600) and for text that is not a command.
  EXPECT_EQ(log, (std::vector<std::string>{"19200 + AT+CGMI", "9600 - AT", "19200 - hello"}));
}

// The slow phone's answers come late, each on its own delay, and a message
// indication follows AT+CNMI on its own; the tagger answers a tag with it.
TEST(SimPhone, SlowAnswersAndUnsolicitedLinesCarryTheirDelays) {
  struct Case {
    const char* profile;
    const char* line;
    std::vector<std::string> replies;
    // For each entry in replies, the extra time beyond the port's reply delay; 0 means the entry
    // goes with the delay alone.
    std::vector<int> delays;
  };
  // The slow profile's delay depends on the command: AT+CGMI gets 0 extra. After AT+CNMI=2,1 an
  // unsolicited +CMTI line follows the OK as a second entry with 300 ms extra. +TAG is answered
  // only by the tagger profile; the other profile refuses it.
  const Case cases[] = {
      {"slow", "AT+CGMR\r", {"\r\nR8BA024     prgCXC1250321_EU_1_MA 0.0\r\n\r\nOK\r\n"}, {1200}},
      {"slow", "AT+CSQ\r", {"\r\n+CSQ: 19,99\r\n\r\nOK\r\n"}, {2500}},
      {"slow", "AT+CBC\r", {"\r\n+CBC: 0,80\r\n\r\nOK\r\n"}, {4000}},
      {"slow", "AT+CGMI\r", {"\r\nSony Ericsson\r\n\r\nOK\r\n"}, {0}},
      {"slow", "AT+CNMI=2,1\r", {"\r\nOK\r\n", "\r\n+CMTI: \"SM\",1\r\n"}, {0, 300}},
      {"tagger", "AT+TAG=c3-17\r", {"\r\n+TAG: c3-17\r\n\r\nOK\r\n"}, {0}},
      {"k800i", "AT+TAG=c3-17\r", {"\r\nERROR\r\n"}, {0}},
  };
  for (const Case& c : cases) {
    SimPhone phone(P(c.profile));
    std::string echo;
    std::vector<std::string> replies;
    std::vector<int> delays;
    // on_its_own is not passed, so the test checks the delay values but not which entries are
    // unsolicited.
    phone.Receive(c.line, 115200, &echo, &replies, &delays);
    EXPECT_EQ(echo, c.line) << c.profile << " " << c.line;
    EXPECT_EQ(replies, c.replies) << c.profile << " " << c.line;
    EXPECT_EQ(delays, c.delays) << c.profile << " " << c.line;
  }
}

}  // namespace
}  // namespace phonesim
