// When a receive ends, on the virtual clock.
#include "commserver/receive_answer.h"

#include <gtest/gtest.h>

#include "commserver/testing/fake_serial.h"
#include "platform/event_loop.h"

namespace commx {
namespace {

class ReceiveAnswerTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::UseVirtualClock(std::chrono::system_clock::now()); }
  void TearDown() override { platform::UseRealClock(); }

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
  EXPECT_LE(took, 2000 + kReceiveHardLimitMs + 20);
  EXPECT_FALSE(answer.empty());
}

TEST_F(ReceiveAnswerTest, FloodStopsAtTheSizeCap) {
  testing::FakePhone flood;
  flood.stream_every_ms = 1;
  flood.stream_line = std::string(1000, 'z');
  int64_t took = 0;
  EXPECT_EQ(Receive(flood, "", 2000, &took).size(), kReceiveMaxChars);
}

}  // namespace
}  // namespace commx
