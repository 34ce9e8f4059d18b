// modCOMM on a real serial port: runs only when FL_TEST_SERIAL_PORT names
// one ("/dev/ttyUSB0"), and skips otherwise. Nothing needs to be attached
// to the port. The port's own settings are put back at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "commserver/modcomm.h"
#include "platform/pty.h"
#include "tests/support/temp_home.h"

namespace commserver {
namespace {

namespace serial = platform::serial;

constexpr int16_t kPort = 250;
constexpr char kAt115200[] = "baud=115200 parity=N data=8 stop=1";

class HardwareSerial : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = getenv("FL_TEST_SERIAL_PORT");
    if (path == nullptr || *path == '\0') {
      GTEST_SKIP() << "FL_TEST_SERIAL_PORT names no serial port to test";
    }
    path_ = path;
    // A second descriptor that watches the device's settings; it takes no
    // lock, so it does not keep modCOMM out.
    watch_ = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(watch_, 0) << path_ << ": " << strerror(errno);
    ASSERT_EQ(tcgetattr(watch_, &original_), 0) << path_ << " is no terminal";
    int lines = 0;
    ASSERT_EQ(ioctl(watch_, TIOCMGET, &lines), 0) << path_ << " has no modem lines";
  }
  void TearDown() override {
    CommClose(kPort, true);
    if (watch_ >= 0) {
      tcsetattr(watch_, TCSANOW, &original_);
      close(watch_);
    }
  }
  int ModemLines() {
    int bits = 0;
    EXPECT_EQ(ioctl(CommHandle(kPort), TIOCMGET, &bits), 0);
    return bits;
  }
  speed_t Speed() {
    termios tio{};
    EXPECT_EQ(tcgetattr(watch_, &tio), 0);
    return cfgetospeed(&tio);
  }

  fltest::TempHome home_;
  std::string path_;
  int watch_ = -1;
  termios original_{};
};

TEST_F(HardwareSerial, OpensAt115200) {
  ASSERT_EQ(CommOpen(kPort, path_, kAt115200, false, true), 0) << CommLastError(kPort).message;
  EXPECT_GT(CommHandle(kPort), 0);
  EXPECT_EQ(Speed(), static_cast<speed_t>(B115200));
}

TEST_F(HardwareSerial, SetsAndClearsDtrAndRts) {
  ASSERT_EQ(CommOpen(kPort, path_, kAt115200, false, true), 0) << CommLastError(kPort).message;
  struct LineCase {
    int32_t line;
    int bit;
    const char* name;
  };
  for (const LineCase& c : {LineCase{kLineDtr, TIOCM_DTR, "DTR"}, {kLineRts, TIOCM_RTS, "RTS"}}) {
    ASSERT_EQ(CommSetLine(kPort, c.line, true), 0) << c.name;
    EXPECT_NE(ModemLines() & c.bit, 0) << c.name << " set";
    ASSERT_EQ(CommSetLine(kPort, c.line, false), 0) << c.name;
    EXPECT_EQ(ModemLines() & c.bit, 0) << c.name << " cleared";
    ASSERT_EQ(CommSetLine(kPort, c.line, true), 0) << c.name;
    EXPECT_NE(ModemLines() & c.bit, 0) << c.name << " set again";
  }
}

TEST_F(HardwareSerial, ARateTheUartRefusesIsTheSettingsError) {
  ASSERT_EQ(CommOpen(kPort, path_, kAt115200, false, true), 0) << CommLastError(kPort).message;
  // Above what a 16550-type UART's clock divides to; USB and virtual ports
  // take any rate and have nothing to refuse.
  const int32_t r = CommOpen(kPort, path_, "baud=4000000 parity=N data=8 stop=1", true, true);
  if (r == 0) GTEST_SKIP() << path_ << " takes 4000000 baud: no rate to refuse";
  EXPECT_EQ(r, serial::kErrorInvalidParameter);
  EXPECT_EQ(CommLastError(kPort).function, "CommOpen (SetCommState)");
  EXPECT_EQ(Speed(), static_cast<speed_t>(B115200)) << "a refused rate changes nothing";
  EXPECT_TRUE(CommIsOpen(kPort));
}

TEST_F(HardwareSerial, CloseGivesThePortItsOwnSettingsBack) {
  // Settings a terminal program would leave: cooked, echo, 9600 baud.
  termios cooked = original_;
  cooked.c_lflag |= ICANON | ECHO;
  cooked.c_oflag |= OPOST | ONLCR;
  cooked.c_iflag |= ICRNL;
  cooked.c_cc[VMIN] = 1;
  cooked.c_cc[VTIME] = 0;
  cfsetispeed(&cooked, B9600);
  cfsetospeed(&cooked, B9600);
  ASSERT_EQ(tcsetattr(watch_, TCSANOW, &cooked), 0);
  const std::string before = platform::DescribeTermios(watch_);
  ASSERT_EQ(CommOpen(kPort, path_, kAt115200, false, true), 0) << CommLastError(kPort).message;
  ASSERT_NE(platform::DescribeTermios(watch_), before);
  ASSERT_EQ(CommClose(kPort, false), 0);
  EXPECT_EQ(platform::DescribeTermios(watch_), before);
}

}  // namespace
}  // namespace commserver
