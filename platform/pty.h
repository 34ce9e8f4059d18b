// Pseudo-terminals that stand in for serial devices (simulated phones, tests).
//
// The master is opened non-blocking in packet mode and the slave gets
// EXTPROC, so every tcsetattr on the slave wakes the master with a
// TIOCPKT_IOCTL status byte; tcgetattr on the master returns the slave's
// settings, baud rate included. The owner keeps one slave descriptor open for
// the life of the pair: without it the master reports a hang-up whenever no
// user has the port open.
#pragma once

#include <string>

namespace platform {

struct Pty {
  int master = -1;
  int slave = -1;          // held open by the owner, never read
  std::string slave_path;  // /dev/pts/N, what users open
};

// Opens a pair; the slave starts raw (no echo, no line editing) at 9600 baud.
// Returns 0 or an errno value.
int OpenPty(Pty* pty);
void ClosePty(Pty* pty);

// One read from a packet-mode master. `data` receives the bytes the slave
// wrote; `settings_changed` is set when the slave's settings changed (or its
// queues were flushed). Returns the number of data bytes, 0 when nothing was
// waiting, -1 with errno on failure.
long ReadPtyPacket(int master, std::string* data, bool* settings_changed);

// The slave's current baud rate (0 when unknown), read through the master.
unsigned PtyBaudRate(int master);

// Every setting of the terminal `fd` (flags, line discipline, control
// characters, rates) as one line of text, so that two snapshots compare
// with == and print their difference; "" when fd is no terminal.
std::string DescribeTermios(int fd);

}  // namespace platform
