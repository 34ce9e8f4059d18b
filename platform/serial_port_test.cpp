/*
 * Tests the settings parser, the errno mapping and SerialPort on a pseudo-terminal. The parser
 * tests check each accepted text field by field, and check that every refused text returns
 * kErrorInvalidParameter and leaves the Dcb equal to its copy. The SerialPortOnPty fixture gives
 * each test a fresh pty and a ScopedLockFolder whose lock files the tests read and write. Against
 * a real tty driver, they check exclusive opening, lock-file ownership, stale-lock takeover by
 * forked children, settings restored at close and hang-up reporting.
 */
#include "platform/serial_port.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "platform/pty.h"
#include "platform/testing/cooked_tty.h"
#include "platform/testing/scoped_lock_folder.h"
#include "platform/testing/unprivileged_user.h"

namespace platform::serial {
namespace {

struct DcbCase {
  const char* name;
  const char* text;
  uint32_t baud;
  uint8_t parity;
  uint8_t data;
  uint8_t stop;
};

class BuildCommDcbGood : public ::testing::TestWithParam<DcbCase> {};

TEST_P(BuildCommDcbGood, AppliesTheNamedFields) {
  const DcbCase& c = GetParam();
  Dcb dcb;
  // These starting values must be overwritten: the rate by every text, and flow control, which
  // every good text must switch off.
  dcb.baud_rate = 1200;
  dcb.out_x = dcb.in_x = dcb.outx_cts_flow = true;
  ASSERT_EQ(BuildCommDcb(c.text, &dcb), kErrorSuccess) << c.text;
  EXPECT_EQ(dcb.baud_rate, c.baud);
  EXPECT_EQ(dcb.parity, c.parity);
  EXPECT_EQ(dcb.byte_size, c.data);
  EXPECT_EQ(dcb.stop_bits, c.stop);
  EXPECT_TRUE(dcb.binary);
  // Flow control is off unless the text asks for it.
  EXPECT_FALSE(dcb.out_x || dcb.in_x || dcb.outx_cts_flow);
}

// Each case is named by its name field; cases that leave fields out expect no parity, 8 data bits
// and one stop bit.
INSTANTIATE_TEST_SUITE_P(
    Texts, BuildCommDcbGood,
    ::testing::Values(
        DcbCase{"ServerSettings", "baud=921600 parity=N data=8 stop=1", 921600, kNoParity, 8,
                kOneStopBit},
        DcbCase{"UpperCaseKeys", "BAUD=19200 PARITY=E DATA=7 STOP=2", 19200, kEvenParity, 7,
                kTwoStopBits},
        DcbCase{"OnlyBaudKeepsTheRest", "baud=115200", 115200, kNoParity, 8, kOneStopBit},
        DcbCase{"AbbreviatedRate", "baud=96", 9600, kNoParity, 8, kOneStopBit},
        DcbCase{"ModeForm", "9600,o,7,1", 9600, kOddParity, 7, kOneStopBit},
        DcbCase{"ModeFormWithDevice", "COM1: 19,n,8,1", 19200, kNoParity, 8, kOneStopBit},
        DcbCase{"ModeFormEmptyFields", "57600,,,2", 57600, kNoParity, 8, kTwoStopBits},
        DcbCase{"OneAndAHalfStopBits", "baud=300 data=5 stop=1.5", 300, kNoParity, 5,
                kOne5StopBits},
        DcbCase{"110TakesTwoStopBits", "baud=110", 110, kNoParity, 8, kTwoStopBits},
        DcbCase{"ExtraSpaces", "  baud=2400   parity=m  ", 2400, kMarkParity, 8, kOneStopBit}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Every text here must be refused with the Dcb still equal to its copy; for example,
// "baud=99999999999" has too many digits and "9600,n,8,1,x,extra" has six fields.
TEST(BuildCommDcb, RefusesTextsItCannotReadAndLeavesTheDcbAlone) {
  const char* bad[] = {"",
                       "   ",
                       "baud=",
                       "baud=abc",
                       "baud=0",
                       "parity=x",
                       "data=9",
                       "data=4",
                       "stop=3",
                       "speed=9600",
                       "baud=9600 parity",
                       "=9600",
                       "9600,n,8,1,z",
                       "9600,n,8,1,x,extra",
                       "xon=maybe",
                       "dtr=hs2",
                       "baud=99999999999"};
  for (const char* text : bad) {
    Dcb dcb;
    dcb.baud_rate = 4800;
    const Dcb before = dcb;
    EXPECT_EQ(BuildCommDcb(text, &dcb), kErrorInvalidParameter) << '"' << text << '"';
    EXPECT_EQ(dcb, before) << text;
  }
}

TEST(BuildCommDcb, SwitchesFlowControlOnWhenAsked) {
  Dcb dcb;
  ASSERT_EQ(BuildCommDcb("baud=9600 xon=on octs=on dtr=hs rts=hs", &dcb), kErrorSuccess);
  EXPECT_TRUE(dcb.out_x && dcb.in_x && dcb.outx_cts_flow);
  EXPECT_EQ(dcb.dtr_control, kLineHandshake);
  EXPECT_EQ(dcb.rts_control, kLineHandshake);
  // This text runs on the Dcb the first one left. "p" turns hardware flow on, while the earlier
  // xon is dropped because every text starts with flow control off.
  ASSERT_EQ(BuildCommDcb("19200,n,8,1,p", &dcb), kErrorSuccess);
  EXPECT_TRUE(dcb.outx_cts_flow);
  EXPECT_FALSE(dcb.out_x);
}

TEST(WinErrorFromErrno, GivesTheNumbersCallersTest) {
  EXPECT_EQ(WinErrorFromErrno(ENOENT), kErrorFileNotFound);
  EXPECT_EQ(WinErrorFromErrno(ENXIO), kErrorFileNotFound);
  EXPECT_EQ(WinErrorFromErrno(EACCES), kErrorAccessDenied);
  EXPECT_EQ(WinErrorFromErrno(EBUSY), kErrorAccessDenied);
  EXPECT_EQ(WinErrorFromErrno(EWOULDBLOCK), kErrorAccessDenied);
  EXPECT_EQ(WinErrorFromErrno(EINVAL), kErrorInvalidParameter);
  EXPECT_EQ(WinErrorFromErrno(ENOTTY), kErrorInvalidFunction);
  // WinErrorMessage is called with bare numbers, so these checks also pin the values of the
  // constants behind these messages.
  EXPECT_EQ(WinErrorMessage(5), "Access is denied.");
  EXPECT_EQ(WinErrorMessage(2), "The system cannot find the file specified.");
  EXPECT_EQ(WinErrorMessage(87), "The parameter is incorrect.");
}

class SerialPortOnPty : public ::testing::Test {
 protected:
  // The test fails at once if no pty can be made; each test gets its own pty, so the port path is
  // never shared.
  void SetUp() override { ASSERT_EQ(OpenPty(&pty_), 0); }
  void TearDown() override { ClosePty(&pty_); }
  std::string LockName() const { return LockFileName(pty_.slave_path); }
  testing::ScopedLockFolder locks_;
  Pty pty_;
};

TEST_F(SerialPortOnPty, OpensExclusivelyAndFreesTheDeviceOnClose) {
  SerialPort first;
  ASSERT_EQ(first.Open(pty_.slave_path), kErrorSuccess);
  SerialPort second;
  // The second open is refused while the first holds the port, and the same object succeeds once
  // the first closes it.
  EXPECT_EQ(second.Open(pty_.slave_path), kErrorAccessDenied);
  EXPECT_FALSE(second.IsOpen());
  ASSERT_EQ(first.Close(), kErrorSuccess);
  EXPECT_EQ(second.Open(pty_.slave_path), kErrorSuccess);
}

TEST_F(SerialPortOnPty, HoldsTheLockFileWhileOpen) {
  SerialPort port;
  ASSERT_EQ(port.Open(pty_.slave_path), kErrorSuccess);
  // While the port is open, the lock file holds this process's id, and an empty note means Open
  // raised no warning.
  EXPECT_EQ(locks_.Read(LockName()), LockFileContent(getpid()));
  EXPECT_EQ(port.open_note(), "");
  ASSERT_EQ(port.Close(), kErrorSuccess);
  EXPECT_FALSE(locks_.Exists(LockName()));
}

TEST_F(SerialPortOnPty, APortAnotherProgramLockedIsNotOpened) {
  const pid_t owner = fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    // The child sleeps here so that its pid names a live process while the lock file claims the
    // port for it.
    pause();
    _exit(0);
  }
  locks_.Write(LockName(), LockFileContent(owner));
  SerialPort port;
  EXPECT_EQ(port.Open(pty_.slave_path), kErrorAccessDenied);
  EXPECT_FALSE(port.IsOpen());
  // The refusal note must name both the lock file and the owner's pid.
  EXPECT_NE(port.open_note().find(locks_.File(LockName())), std::string::npos) << port.open_note();
  EXPECT_NE(port.open_note().find(std::to_string(owner)), std::string::npos) << port.open_note();
  kill(owner, SIGKILL);
  waitpid(owner, nullptr, 0);
  // Its owner gone, the lock is stale and taken over.
  ASSERT_EQ(port.Open(pty_.slave_path), kErrorSuccess) << port.open_note();
  EXPECT_EQ(locks_.Read(LockName()), LockFileContent(getpid()));
}

TEST_F(SerialPortOnPty, OpensWithoutALockFileWhenTheLockFolderIsMissing) {
  // With FL_LOCK_DIR pointing at a folder that doesn't exist, no lock file can be made; the port
  // still opens, and the note says so.
  setenv("FL_LOCK_DIR", (locks_.path() + "/missing").c_str(), 1);
  SerialPort port;
  ASSERT_EQ(port.Open(pty_.slave_path), kErrorSuccess);
  EXPECT_NE(port.open_note().find("going on without"), std::string::npos) << port.open_note();
  EXPECT_EQ(port.Close(), kErrorSuccess);
}

TEST_F(SerialPortOnPty, MissingOrNonTerminalDevicesAreNotFound) {
  SerialPort port;
  // A pts number that isn't allocated, a device that is not a terminal (tcgetattr fails on it) and
  // an empty path all give not found.
  EXPECT_EQ(port.Open("/dev/pts/999999"), kErrorFileNotFound);
  EXPECT_EQ(port.Open("/dev/null"), kErrorFileNotFound);
  EXPECT_EQ(port.Open(""), kErrorFileNotFound);
}

TEST_F(SerialPortOnPty, AppliesRatesTheDeviceTakesAndRefusesOthers) {
  SerialPort port;
  ASSERT_EQ(port.Open(pty_.slave_path), kErrorSuccess);
  Dcb dcb;
  ASSERT_EQ(port.GetState(&dcb), kErrorSuccess);
  // 921600 is in the speed table and the pty accepts it, so both the master side and GetState must
  // report it.
  dcb.baud_rate = 921600;
  ASSERT_EQ(port.SetState(dcb), kErrorSuccess);
  EXPECT_EQ(PtyBaudRate(pty_.master), 921600u);
  Dcb read_back;
  ASSERT_EQ(port.GetState(&read_back), kErrorSuccess);
  EXPECT_EQ(read_back.baud_rate, 921600u);

  Dcb odd = dcb;
  // 12345 has no speed constant, so SetState refuses it before touching the device.
  odd.baud_rate = 12345;
  EXPECT_EQ(port.SetState(odd), kErrorInvalidParameter);
  odd = dcb;
  odd.stop_bits = kOne5StopBits;  // only with five data bits
  EXPECT_EQ(port.SetState(odd), kErrorInvalidParameter);
  EXPECT_EQ(PtyBaudRate(pty_.master), 921600u) << "a refused setting changes nothing";
}

TEST_F(SerialPortOnPty, CloseGivesBackEverySettingTheDeviceHad) {
  // The slave is put in cooked mode first so that the raw settings from SetState are sure to
  // differ from it.
  fltest::MakeCooked(pty_.slave);
  const std::string before = DescribeTermios(pty_.slave);
  ASSERT_NE(before, "");
  SerialPort port;
  ASSERT_EQ(port.Open(pty_.slave_path), kErrorSuccess);
  Dcb dcb;
  ASSERT_EQ(port.GetState(&dcb), kErrorSuccess);
  EXPECT_EQ(dcb.baud_rate, 38400u);
  dcb.baud_rate = 115200;
  dcb.out_x = dcb.in_x = false;
  // Equal XON and XOFF characters pass SetState here only because software flow control was
  // switched off on the line above.
  dcb.xon_char = dcb.xoff_char = 0xFF;
  ASSERT_EQ(port.SetState(dcb), kErrorSuccess);
  ASSERT_NE(DescribeTermios(pty_.slave), before) << "the port runs raw while open";
  ASSERT_EQ(port.Close(), kErrorSuccess);
  EXPECT_EQ(DescribeTermios(pty_.slave), before);

  // Also when the program only changed the settings through the object
  // that the destructor closes.
  {
    SerialPort again;
    ASSERT_EQ(again.Open(pty_.slave_path), kErrorSuccess);
    ASSERT_EQ(again.SetState(dcb), kErrorSuccess);
  }
  EXPECT_EQ(DescribeTermios(pty_.slave), before);
}

TEST_F(SerialPortOnPty, ACrashedOwnerLeavesThePortFreeForTheNextUser) {
  const testing::UnprivilegedUser user;
  // When run as root, the slave is handed to the unprivileged user so that the children can still
  // open it after dropping privileges.
  if (!user.found) GTEST_SKIP() << "no user nobody to test as";
  if (geteuid() == 0) {
    ASSERT_EQ(fchown(pty_.slave, user.uid, user.gid), 0);
  }
  const std::string path = pty_.slave_path;
  const std::string lock = locks_.File(LockName());

  // The owner opens the port, says so, and is killed while it has it open.
  int ready[2];
  // The child writes 'y' or 'n' down this pipe once Open returns, so the parent checks the lock
  // file only after the child holds it.
  ASSERT_EQ(pipe(ready), 0);
  const pid_t owner = fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    close(ready[0]);
    if (!user.Become()) _exit(99);
    SerialPort port;
    const char result = port.Open(path) == kErrorSuccess ? 'y' : 'n';
    if (write(ready[1], &result, 1) != 1) _exit(98);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char result = 0;
  ASSERT_EQ(read(ready[0], &result, 1), 1);
  close(ready[0]);
  ASSERT_EQ(result, 'y') << "the first owner could not open the port";
  EXPECT_EQ(locks_.Read(LockName()), LockFileContent(owner));
  // SIGKILL gives the child no chance to run Close, so the lock file it wrote is left with a dead
  // pid.
  kill(owner, SIGKILL);
  waitpid(owner, nullptr, 0);

  // The slave stays open on our side, as a simulated phone keeps it; the
  // next user opens the port at once and takes the stale lock over.
  const pid_t next = fork();
  // The second opener runs as the same user in a new process, and its exit status carries the
  // result that the message below explains.
  ASSERT_GE(next, 0);
  if (next == 0) {
    if (!user.Become()) _exit(99);
    SerialPort port;
    if (port.Open(path) != kErrorSuccess) _exit(1);
    std::ifstream in(lock);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    _exit(content == LockFileContent(getpid()) ? 0 : 2);
  }
  int status = 0;
  waitpid(next, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: the port was refused; 2: the stale lock was not taken over; 99: setuid failed";
}

TEST_F(SerialPortOnPty, ModemLinesFailOnAPtyButBreakIsAccepted) {
  SerialPort port;
  ASSERT_EQ(port.Open(pty_.slave_path), kErrorSuccess);
  EXPECT_EQ(port.Escape(kSetDtr), kErrorInvalidFunction);
  EXPECT_EQ(port.Escape(kSetRts), kErrorInvalidFunction);
  EXPECT_EQ(port.Escape(kSetBreak), kErrorSuccess);
  EXPECT_EQ(port.Escape(kClrBreak), kErrorSuccess);
}

TEST_F(SerialPortOnPty, ReportsAHungUpDeviceAfterWhatWasWaiting) {
  SerialPort port;
  ASSERT_EQ(port.Open(pty_.slave_path), kErrorSuccess);
  // The four bytes sent from the master side must show up as the input queue count.
  ASSERT_EQ(write(pty_.master, "OK\r\n", 4), 4);
  ASSERT_EQ(port.WaitReadable(1000), kErrorSuccess);
  uint32_t flags = 0;
  CommStatus status;
  ASSERT_EQ(port.ClearError(&flags, &status), kErrorSuccess);
  EXPECT_EQ(status.in_queue, 4u);
  // Closing the master hangs up the slave; the field is then set to -1 to mark it closed.
  close(pty_.master);
  pty_.master = -1;
  char buf[16];
  size_t got = 0;
  // Whatever arrived before the hang-up may still be read; then it fails.
  int32_t r = port.Read(buf, sizeof buf, &got);
  if (r == kErrorSuccess && got > 0) r = port.Read(buf, sizeof buf, &got);
  EXPECT_EQ(r, kErrorDeviceNotConnected);
  // With nothing left queued, ClearError's zero-wait poll sees the hang-up and reports the device
  // as gone.
  EXPECT_EQ(port.ClearError(&flags, &status), kErrorDeviceNotConnected);
}

}  // namespace
}  // namespace platform::serial
