// When a receive ends, on the virtual clock.
#include "commserver/receive_answer.h"

#include <gtest/gtest.h>

#include "commserver/testing/fake_serial.h"
#include "platform/event_loop.h"
#include "tests/support/virtual_clock.h"

namespace commx {
namespace {

class ReceiveAnswerTest : public ::testing::Test {
 protected:
  // Opens COM1 with `phone`, sends `command` and measures the receive.
  std::string Receive(testing::FakePhone phone, const std::string& command, int timeout_ms,
                      int64_t* took_ms) {
    phone.rates = {19200};
    serial.phones[1] = phone;
    serial.Open(1, "COM1", "baud=19200 parity=N data=8 stop=1", false, false);
    if (!command.empty()) serial.Write(1, command);
    const int64_t start = platform::TickCount();
    std::string answer = ReceiveAnswer(serial, 1, timeout_ms);
    *took_ms = platform::TickCount() - start;
    return answer;
  }

  fltest::ScopedVirtualClock clock;
  testing::FakeSerial serial;
};

TEST_F(ReceiveAnswerTest, EndsAtTheFinalResult) {
  testing::FakePhone phone;
  phone.replies["AT\r"] = "AT\r\r\nOK\r\n";
  phone.reply_delay_ms = 300;
  int64_t took = 0;
  EXPECT_EQ(Receive(phone, "AT\r", 2000, &took), "AT\r\r\nOK\r\n");
  EXPECT_GE(took, 300);
  EXPECT_LE(took, 320);  // 4-ms waits and the 5-ms settle, not the time-out
}

TEST_F(ReceiveAnswerTest, EndsOneSecondAfterTheLastByteWithoutAResult) {
  testing::FakePhone phone;
  phone.replies["ATI\r"] = "partial";
  int64_t took = 0;
  EXPECT_EQ(Receive(phone, "ATI\r", 5000, &took), "partial");
  EXPECT_GE(took, 1000);
  EXPECT_LE(took, 1020);
}

TEST_F(ReceiveAnswerTest, SilenceEndsAtTheTimeoutAndAnIdleDrainAtOnce) {
  int64_t took = 0;
  EXPECT_EQ(Receive(testing::FakePhone{}, "AT\r", 2000, &took), "");
  EXPECT_GE(took, 2000);
  EXPECT_LE(took, 2010);
  EXPECT_EQ(Receive(testing::FakePhone{}, "", 0, &took), "");
  EXPECT_LE(took, 4);
}

TEST_F(ReceiveAnswerTest, EndlessStreamStopsAtTheHardLimit) {
  testing::FakePhone chatty;
  chatty.stream_every_ms = 500;
  int64_t took = 0;
  const std::string answer = Receive(chatty, "", 2000, &took);
  EXPECT_GE(took, 2000 + kReceiveHardLimitMs);
  EXPECT_LE(took, 2000 + kReceiveHardLimitMs + kDrainLimitMs + 20);
  EXPECT_FALSE(answer.empty());
}

TEST_F(ReceiveAnswerTest, FloodStopsAtTheSizeCap) {
  testing::FakePhone flood;
  flood.stream_every_ms = 1;
  flood.stream_line = std::string(1000, 'z');
  int64_t took = 0;
  EXPECT_EQ(Receive(flood, "", 2000, &took).size(), kReceiveMaxChars);
}

// An answer cut by a limit is read to its end: the next command's answer
// starts with the next command, not with the rest of the earlier one.
class CutAnswerTest : public ReceiveAnswerTest {
 protected:
  void Open(testing::FakePhone phone) {
    phone.rates = {19200};
    phone.replies["AT\r"] = "AT\r\r\nOK\r\n";
    serial.phones[1] = phone;
    serial.Open(1, "COM1", "baud=19200 parity=N data=8 stop=1", false, false);
  }
  std::string Ask(const std::string& command, int timeout_ms) {
    serial.Write(1, command);
    return ReceiveAnswer(serial, 1, timeout_ms);
  }
};

TEST_F(CutAnswerTest, RestOfAnAnswerOverTheSizeCapIsDrained) {
  std::string listing;
  for (size_t i = 0; i < kReceiveMaxChars + 8000; ++i) listing += static_cast<char>('0' + i % 10);
  testing::FakePhone phone;
  phone.replies["AT+CPBR=1,999\r"] = listing + "\r\nOK\r\n";
  phone.read_chunk = 5000;  // the read that crosses the cap brings more than it
  Open(phone);
  const std::string cut = Ask("AT+CPBR=1,999\r", 2000);
  EXPECT_EQ(cut.size(), kReceiveMaxChars);
  EXPECT_TRUE(cut == listing.substr(0, kReceiveMaxChars)) << "the bytes up to the cap are kept";
  const std::string next = Ask("AT\r", 2000);
  EXPECT_TRUE(next == "AT\r\r\nOK\r\n")
      << next.size() << " characters: " << ::testing::PrintToString(next.substr(0, 60));
}

TEST_F(CutAnswerTest, RestOfAnAnswerPastTheHardDeadlineIsDrained) {
  testing::FakePhone chatty;
  chatty.stream_every_ms = 500;
  // Still sending when the receive gives up, quiet soon after.
  chatty.stream_for_ms = 2000 + kReceiveHardLimitMs + 1500;
  Open(chatty);
  const int64_t start = platform::TickCount();
  EXPECT_FALSE(ReceiveAnswer(serial, 1, 2000).empty());
  const int64_t took = platform::TickCount() - start;
  // Drained until a second after the stream stopped, not longer.
  EXPECT_GE(took, chatty.stream_for_ms + 1000 - 500);
  EXPECT_LE(took, chatty.stream_for_ms + 1000 + 20);
  platform::Sleep(600);  // the next request comes at a later tick
  EXPECT_EQ(Ask("AT\r", 2000), "AT\r\r\nOK\r\n");
}

TEST_F(CutAnswerTest, DrainOfAnEndlessStreamEndsAtItsLimit) {
  testing::FakePhone chatty;
  chatty.stream_every_ms = 500;
  Open(chatty);
  const int64_t start = platform::TickCount();
  EXPECT_FALSE(ReceiveAnswer(serial, 1, 2000).empty());
  const int64_t took = platform::TickCount() - start;
  EXPECT_GE(took, 2000 + kReceiveHardLimitMs + kDrainLimitMs);
  EXPECT_LE(took, 2000 + kReceiveHardLimitMs + kDrainLimitMs + 20);
}

}  // namespace
}  // namespace commx
