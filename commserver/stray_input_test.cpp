// Bytes a device sends outside an answer: split off, described, and never
// given to the next command.
#include "commserver/stray_input.h"

#include <gtest/gtest.h>

#include "commserver/receive_answer.h"
#include "commserver/testing/fake_serial.h"
#include "platform/event_loop.h"
#include "tests/support/virtual_clock.h"

namespace commx {
namespace {

struct SplitCase {
  const char* name;
  std::string answer, sent, own, stray;
};

TEST(SplitAtEcho, KeepsWhatCameBeforeTheEchoApart) {
  const SplitCase cases[] = {
      {"echo first", "AT+CGMI\r\r\nSony\r\n\r\nOK\r\n", "AT+CGMI\r",
       "AT+CGMI\r\r\nSony\r\n\r\nOK\r\n", ""},
      {"line break before the echo", "\r\nAT+CGMI\r\r\nOK\r\n", "AT+CGMI\r",
       "\r\nAT+CGMI\r\r\nOK\r\n", ""},
      {"late answer before the echo", "\r\nK800i\r\n\r\nOK\r\nAT+CGMI\r\r\nSony\r\n\r\nOK\r\n",
       "AT+CGMI\r", "AT+CGMI\r\r\nSony\r\n\r\nOK\r\n", "\r\nK800i\r\n\r\nOK\r\n"},
      {"ring before the echo", "\r\nRING\r\nATI\r\r\nK800\r\n\r\nOK\r\n", "ATI\r",
       "ATI\r\r\nK800\r\n\r\nOK\r\n", "\r\nRING\r\n"},
      {"no echo (ATE0)", "\r\nSony\r\n\r\nOK\r\n", "AT+CGMI\r", "\r\nSony\r\n\r\nOK\r\n", ""},
      {"command text inside a line is no echo", "\r\n+X: AT+CGMI\r\n\r\nOK\r\n", "AT+CGMI\r",
       "\r\n+X: AT+CGMI\r\n\r\nOK\r\n", ""},
      {"nothing sent", "\r\nRING\r\n", "", "\r\nRING\r\n", ""},
  };
  for (const SplitCase& c : cases) {
    std::string stray = "left over";
    EXPECT_EQ(SplitAtEcho(c.answer, c.sent, &stray), c.own) << c.name;
    EXPECT_EQ(stray, c.stray) << c.name;
  }
}

TEST(TakeOutUnsolicited, CodesInTheMiddleOfAnAnswerLeaveItWhole) {
  const SplitCase cases[] = {
      {"message indication after the echo",
       "ATI\r\r\n+CMTI: \"SM\",1\r\n\r\nSony Ericsson K800\r\n\r\nOK\r\n", "ATI\r",
       "ATI\r\r\nSony Ericsson K800\r\n\r\nOK\r\n", "\r\n+CMTI: \"SM\",1\r\n"},
      {"ring between the lines", "\r\n+CSQ: 19,99\r\n\r\nRING\r\n\r\nOK\r\n", "AT+CSQ\r",
       "\r\n+CSQ: 19,99\r\n\r\nOK\r\n", "\r\nRING\r\n"},
      {"bare line feeds", "\nRING\n\nSAMSUNG\n\nOK\n", "AT+CGMI\r", "\nSAMSUNG\n\nOK\n",
       "\nRING\n"},
      {"the command's own answer stays", "AT+CREG?\r\r\n+CREG: 0,1\r\n\r\nOK\r\n", "AT+CREG?\r",
       "AT+CREG?\r\r\n+CREG: 0,1\r\n\r\nOK\r\n", ""},
      {"a dial's final result stays", "ATD123;\r\r\nNO CARRIER\r\n", "ATD123;\r",
       "ATD123;\r\r\nNO CARRIER\r\n", ""},
      {"an unfinished last line stays", "\r\nOK\r\n\r\nRI", "AT\r", "\r\nOK\r\n\r\nRI", ""},
      {"nothing to take out", "AT\r\r\nOK\r\n", "AT\r", "AT\r\r\nOK\r\n", ""},
  };
  for (const SplitCase& c : cases) {
    std::string stray = "left over";
    EXPECT_EQ(TakeOutUnsolicited(c.answer, c.sent, &stray), c.own) << c.name;
    EXPECT_EQ(stray, c.stray) << c.name;
  }
}

TEST(DescribeStray, NamesUnsolicitedCodesAndLateAnswers) {
  EXPECT_EQ(DescribeStray("\r\nRING\r\n\r\n+CMTI: \"SM\",3\r\n\r\nK800i\r\n\r\nOK\r\n\x1b[2J"),
            (std::vector<std::string>{"unsolicited: RING", "unsolicited: +CMTI: \"SM\",3",
                                      "late answer, given to no command: K800i",
                                      "late answer, given to no command: OK",
                                      "late answer, given to no command: ?[2J"}));
  EXPECT_TRUE(DescribeStray("\r\n\r\n").empty());
}

TEST(EndsWithFinalResult, OnlyAWholeLastLineCounts) {
  const std::pair<std::string, bool> cases[] = {
      {"AT\r\r\nOK\r\n", true},
      {"\r\nERROR\r\n", true},
      {"\r\n+CME ERROR: operation not allowed\r\n", true},
      {"\r\n+CMS ERROR: 500\r\n", true},
      {"\r\nNO CARRIER\r\n", true},
      {"\nBUSY\n", true},
      {"\r\nOK", false},  // the line is not finished yet
      {"AT+CGMI\r", false},
      {"\r\nSony Ericsson\r\n", false},
      {"\r\nOK\r\n\r\nRING\r\n", false},
      {"", false},
      {"\r\nBOOK\r\n", false},
  };
  for (const auto& [answer, expected] : cases)
    EXPECT_EQ(EndsWithFinalResult(answer), expected) << ::testing::PrintToString(answer);
}

TEST(OnlyEchoOf, TheEchoOrItsStartLineBreaksAside) {
  EXPECT_TRUE(OnlyEchoOf("AT+CGMI\r", "AT+CGMI\r"));
  EXPECT_TRUE(OnlyEchoOf("AT+CG", "AT+CGMI\r"));
  EXPECT_TRUE(OnlyEchoOf("AT+CGMI\r\r\n", "AT+CGMI\r"));
  EXPECT_FALSE(OnlyEchoOf("AT+CGMI\r\r\nSony", "AT+CGMI\r"));
  EXPECT_FALSE(OnlyEchoOf("", "AT+CGMI\r"));
  EXPECT_FALSE(OnlyEchoOf("\r\nOK\r\n", "AT\r"));
}

class StrayInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::FakePhone phone;
    phone.rates = {19200};
    phone.echo_at_once = true;
    phone.replies["AT+CGMI\r"] = "\r\nSony Ericsson\r\n\r\nOK\r\n";
    phone.replies["AT+CGMM\r"] = "\r\nAAD-3022031-BV\r\n\r\nOK\r\n";
    phone.replies["AT+CGSN\r"] = "\r\n351234567890123\r\n\r\nOK\r\n";
    phone.replies["AT+CSQ\r"] = "\r\n+CSQ: 19,99\r\n\r\nOK\r\n";
    phone.late_ms["AT+CGMI\r"] = 1200;
    phone.late_ms["AT+CGMM\r"] = 2500;
    phone.late_ms["AT+CGSN\r"] = 4000;
    phone.late_ms["AT+CSQ\r"] = 10;
    serial.phones[1] = phone;
    serial.Open(1, "COM1", "baud=19200 parity=N data=8 stop=1", false, false);
  }
  // One client command as the port object runs it, with a 2-s time-out.
  std::string Ask(const std::string& command) {
    stray.AwaitOwedAnswer(serial, 1);
    stray.BeforeSend(serial, 1, command);
    serial.Write(1, command);
    std::string answer = stray.Receive(serial, 1, 2000);
    stray.NoteClientAnswer(answer);
    return answer;
  }

  fltest::ScopedVirtualClock clock;
  testing::FakeSerial serial;
  std::vector<std::string> log;
  StrayInput stray{[this](const std::string& line) { log.push_back(line); }};
};

// The echo comes at once and the answer 1.2 s later: a second of quiet
// after the echo must not end the receive.
TEST_F(StrayInputTest, AnAnswerAfterTheEchoWithinTheTimeoutIsHeard) {
  int64_t start = platform::TickCount();
  EXPECT_EQ(Ask("AT+CGMI\r"), "AT+CGMI\r\r\nSony Ericsson\r\n\r\nOK\r\n");
  EXPECT_GE(platform::TickCount() - start, 1200);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(stray.answer_owed());
}

// Answers after 2.5 s and 4 s, past the 2-s time-out: each command gets its
// own echo and nothing else, the late answers go to the log, and the next
// command gets its own answer.
TEST_F(StrayInputTest, LateAnswersAreKeptApartAndNeverGivenToTheNextCommand) {
  EXPECT_EQ(Ask("AT+CGMM\r"), "AT+CGMM\r");
  EXPECT_TRUE(stray.answer_owed());
  EXPECT_EQ(Ask("AT+CSQ\r"), "AT+CSQ\r\r\n+CSQ: 19,99\r\n\r\nOK\r\n");
  EXPECT_EQ(Ask("AT+CGSN\r"), "AT+CGSN\r");
  EXPECT_EQ(Ask("AT+CSQ\r"), "AT+CSQ\r\r\n+CSQ: 19,99\r\n\r\nOK\r\n");
  EXPECT_EQ(log, (std::vector<std::string>{"late answer, given to no command: AAD-3022031-BV",
                                           "late answer, given to no command: OK",
                                           "late answer, given to no command: 351234567890123",
                                           "late answer, given to no command: OK"}));
}

// An answer that never comes holds the next command back no longer than
// kLateAnswerMs after the receive gave up.
TEST_F(StrayInputTest, AnAnswerThatNeverComesDelaysTheNextCommandBoundedly) {
  EXPECT_EQ(Ask("AT+CBC\r"), "");  // a command this phone never answers
  EXPECT_TRUE(stray.answer_owed());
  const int64_t start = platform::TickCount();
  EXPECT_EQ(Ask("AT+CSQ\r"), "AT+CSQ\r\r\n+CSQ: 19,99\r\n\r\nOK\r\n");
  EXPECT_GE(platform::TickCount() - start, kLateAnswerMs);
  EXPECT_LE(platform::TickCount() - start, kLateAnswerMs + 100);
}

// Unsolicited codes that arrive between commands are logged as such, not
// prepended to the next answer.
TEST_F(StrayInputTest, UnsolicitedCodesBetweenCommandsGoToTheLog) {
  EXPECT_EQ(Ask("AT+CSQ\r"), "AT+CSQ\r\r\n+CSQ: 19,99\r\n\r\nOK\r\n");
  serial.ports[1].pending += "\r\nRING\r\n\r\n+CMTI: \"SM\",1\r\n";
  EXPECT_EQ(Ask("AT+CSQ\r"), "AT+CSQ\r\r\n+CSQ: 19,99\r\n\r\nOK\r\n");
  EXPECT_EQ(log, (std::vector<std::string>{"unsolicited: RING", "unsolicited: +CMTI: \"SM\",1"}));
}

// While the port is idle, what the phone says on its own goes to the
// clients when it comes, one whole line at a time; a command's answer that
// is due is left to its receive.
TEST_F(StrayInputTest, IdleReadsGiveUnsolicitedLinesToTheClientsWhole) {
  std::vector<std::string> told;
  StrayInput idle{[this](const std::string& line) { log.push_back(line); },
                  [&](const std::string& line) { told.push_back(line); }};
  serial.ports[1].pending += "\r\nRING\r\n\r\n+CMTI: \"SM\"";
  idle.ReadIdle(serial, 1);
  EXPECT_EQ(told, (std::vector<std::string>{"RING"}));
  serial.ports[1].pending += ",1\r\n";
  idle.ReadIdle(serial, 1);
  EXPECT_EQ(told, (std::vector<std::string>{"RING", "+CMTI: \"SM\",1"}));
  EXPECT_EQ(log, (std::vector<std::string>{"unsolicited: RING", "unsolicited: +CMTI: \"SM\",1"}));

  idle.BeforeSend(serial, 1, "AT+CSQ\r");
  serial.Write(1, "AT+CSQ\r");
  platform::AdvanceVirtualClock(50);  // the answer waits on the port
  idle.ReadIdle(serial, 1);
  EXPECT_EQ(idle.Receive(serial, 1, 2000), "AT+CSQ\r\r\n+CSQ: 19,99\r\n\r\nOK\r\n");
  EXPECT_EQ(told.size(), 2u);
}

// A plain receive (no command before it) that hears nothing owes nothing.
TEST_F(StrayInputTest, AReceiveWithoutCommandOwesNothing) {
  const std::string heard = stray.Receive(serial, 1, 100);
  stray.NoteClientAnswer(heard);
  EXPECT_EQ(heard, "");
  EXPECT_FALSE(stray.answer_owed());
}

}  // namespace
}  // namespace commx
