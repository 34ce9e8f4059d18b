/*
 * Linux side of the pty pair. OpenPty makes a non-blocking packet-mode master, opens its slave,
 * sets it raw at 9600 baud with EXTPROC, and then drains the status packet its own tcsetattr
 * queued. ReadPtyPacket sorts each master read, by its leading byte, into data bytes or a
 * settings-changed flag. PtyBaudRate and DescribeTermios read settings through tcgetattr. ClosePty
 * resets both descriptors to -1, so OpenPty can call it first to reuse a Pty.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/pty.h"
#include "platform/serial_port.h"

namespace platform {

int OpenPty(Pty* pty) {
  // Releases any pair this Pty already holds, so reopening leaks no descriptors.
  ClosePty(pty);
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master < 0) return errno;
  char name[128];
  int on = 1;
  // Packet mode is on before the slave opens, so the slave's first tcsetattr already arrives as a
  // status byte.
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0 ||
      ioctl(master, TIOCPKT, &on) != 0) {
    const int err = errno;
    close(master);
    return err;
  }
  const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) {
    const int err = errno;
    close(master);
    return err;
  }
  termios tio{};
  tcgetattr(slave, &tio);
  cfmakeraw(&tio);
  tio.c_lflag |= EXTPROC;
  tio.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
  if (tcsetattr(slave, TCSANOW, &tio) != 0) {
    const int err = errno;
    close(slave);
    close(master);
    return err;
  }
  pty->master = master;
  pty->slave = slave;
  pty->slave_path = name;
  // The status byte of our own tcsetattr is not news to anybody.
  std::string drop;
  bool changed = false;
  // ReadPtyPacket returns 0 both for a status packet and for EAGAIN, so `changed` tells them
  // apart; the loop ends at the first empty read (or an error).
  while (ReadPtyPacket(master, &drop, &changed) > 0 || changed) {
    changed = false;
  }
  return 0;
}

void ClosePty(Pty* pty) {
  if (pty->slave >= 0) close(pty->slave);
  if (pty->master >= 0) close(pty->master);
  pty->slave = pty->master = -1;
  pty->slave_path.clear();
}

long ReadPtyPacket(int master, std::string* data, bool* settings_changed) {
  // Room for the leading packet byte plus up to 4096 data bytes per read.
  char buf[4097];
  ssize_t n;
  do {
    n = read(master, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  // The master is non-blocking: EAGAIN just means nothing is waiting.
  if (n < 0) return errno == EAGAIN ? 0 : -1;
  if (n == 0) return 0;
  if (buf[0] != TIOCPKT_DATA) {
    // Other status bits (stop/start of output) are dropped without setting the flag.
    if (buf[0] & (TIOCPKT_IOCTL | TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE)) *settings_changed = true;
    return 0;
  }
  // Appends, so several reads collect in one string; a 6-byte packet gives 5 data bytes.
  data->append(buf + 1, static_cast<size_t>(n - 1));
  return n - 1;
}

unsigned PtyBaudRate(int master) {
  termios tio{};
  if (tcgetattr(master, &tio) != 0) return 0;
  return serial::BaudFromSpeed(cfgetospeed(&tio));
}

std::string DescribeTermios(int fd) {
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return "";
  char buf[96];
  std::snprintf(buf, sizeof buf, "iflag=%#o oflag=%#o cflag=%#o lflag=%#o line=%u cc=",
                static_cast<unsigned>(tio.c_iflag), static_cast<unsigned>(tio.c_oflag),
                static_cast<unsigned>(tio.c_cflag), static_cast<unsigned>(tio.c_lflag),
                static_cast<unsigned>(tio.c_line));
  std::string text = buf;
  for (cc_t c : tio.c_cc) {
    // Two hex digits per control character with no separator, so the cc field always has the same
    // length.
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(c));
    text += buf;
  }
  std::snprintf(buf, sizeof buf, " ispeed=%#o ospeed=%#o", static_cast<unsigned>(cfgetispeed(&tio)),
                static_cast<unsigned>(cfgetospeed(&tio)));
  return text + buf;
}

}  // namespace platform
