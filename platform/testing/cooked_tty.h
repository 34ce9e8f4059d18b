// Test helper: gives a terminal the settings a terminal program leaves
// behind (line editing, echo, output processing, a blocking read, modem
// control, another rate), so a test can check they come back whole.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

namespace fltest {

inline void MakeCooked(int fd) {
  termios tio{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  tio.c_iflag |= ICRNL | IXON;
  tio.c_oflag |= OPOST | ONLCR;
  tio.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  tio.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
  tio.c_cflag |= HUPCL;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 5;
  tio.c_cc[VSTART] = 0x11;
  tio.c_cc[VSTOP] = 0x13;
  cfsetispeed(&tio, B38400);
  cfsetospeed(&tio, B38400);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
}

}  // namespace fltest
