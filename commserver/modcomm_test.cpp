/*
 * Tests modCOMM against a pseudo-terminal registered as COM5: the slave side is the device modCOMM
 * opens, and the master side plays the phone. Each fixture test gets a temporary home (holding the
 * registry) and a lock folder. TearDown closes the port fast, resets the device factory and then
 * closes the pty. RecordingPort and FloodingPort are installed through SetSerialPortFactory to
 * count device calls or feed large input, and the pty's real settings are checked through
 * PtyBaudRate and DescribeTermios. Re-entrancy tests use a virtual clock so a timer fires while
 * modCOMM pumps messages.
 */
#include "commserver/modcomm.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <random>
#include <vector>

#include "common/regedit.h"
#include "platform/event_loop.h"
#include "platform/pty.h"
#include "platform/serial_lock.h"
#include "platform/testing/cooked_tty.h"
#include "platform/testing/scoped_lock_folder.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace commserver {
namespace {

namespace serial = platform::serial;

// The key ResolveCommDevice reads; Map writes the value "COM" n under it in the temporary
// registry.
constexpr char kComMap[] = "SYSTEM\\CurrentControlSet\\Control\\COM Name Arbiter\\Devices";
// Default device-control text; tests that check rates pass their own.
constexpr char kSettings[] = "baud=19200 parity=N data=8 stop=1";

// Records what the driver asks of the device, then lets the real device do it.
class RecordingPort : public serial::SerialPort {
 public:
  // Counts the call before delegating, so a test can tell whether CommRead reached the device at
  // all.
  int32_t Read(char* buf, size_t size, size_t* got) override {
    ++reads;
    return SerialPort::Read(buf, size, got);
  }
  // Records the requested chunk size, not the count actually written.
  int32_t Write(const char* buf, size_t size, size_t* written) override {
    writes.push_back(size);
    return SerialPort::Write(buf, size, written);
  }
  // Static because the factory makes a new port object for each open; RecordCalls resets both
  // counters.
  static inline int reads = 0;
  static inline std::vector<size_t> writes;
};

// A simulated phone port: a pseudo-terminal registered as COM `port`.
class ModcommTest : public ::testing::Test {
 protected:
  // Only this port is mapped by SetUp; other port numbers stay unmapped unless a test calls Map.
  static constexpr int16_t kPort = 5;

  void SetUp() override {
    // The pty is opened first so its slave path exists before it is registered.
    ASSERT_EQ(platform::OpenPty(&pty_), 0);
    Map(kPort, pty_.slave_path);
  }
  void TearDown() override {
    // Fast close so a test that left the port open does not wait on draining; the factory reset
    // keeps a test subclass out of later tests.
    CommClose(kPort, true);
    SetSerialPortFactory(nullptr);
    platform::ClosePty(&pty_);
  }
  void Map(int16_t port, const std::string& path) {
    // An ASSERT inside this helper ends only the helper, not the calling test.
    ASSERT_TRUE(common::WriteRegValue(common::kHkeyLocalMachine, kComMap,
                                      "COM" + std::to_string(port), path));
  }
  // Everything the port wrote to the device, as the other side sees it:
  // read as it arrives until `expect` bytes came, the pair broke, or 5 s
  // passed.
  std::string DrainMaster(size_t expect) {
    std::string data;
    bool changed = false;
    // Real time, not the virtual clock, because the bytes travel through a real pty.
    const int64_t deadline = fltest::RealMs() + 5000;
    while (data.size() < expect) {
      const int64_t left = deadline - fltest::RealMs();
      if (left <= 0) break;
      pollfd readable{pty_.master, POLLIN, 0};
      // A poll error other than EINTR ends the drain; a timeout just loops back to the deadline
      // check.
      if (poll(&readable, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
      // A negative result means the pty pair broke, which ends the drain with whatever arrived.
      if (platform::ReadPtyPacket(pty_.master, &data, &changed) < 0) break;
    }
    return data;
  }
  void RecordCalls() {
    // Counters are cleared before the factory is installed, so the counts cover only this test's
    // opens.
    RecordingPort::reads = 0;
    RecordingPort::writes.clear();
    SetSerialPortFactory([] { return std::make_unique<RecordingPort>(); });
  }

  fltest::TempHome home_;
  platform::testing::ScopedLockFolder locks_;
  platform::Pty pty_;
};

TEST(CommDeviceName, PrefixOnTheNtFamilyOrAboveCom16) {
  // Without the NT flag only a number above 16 gets the prefix; a name that already has the prefix
  // is not prefixed twice.
  EXPECT_EQ(CommDeviceName("COM17", false), "\\\\.\\COM17");
  EXPECT_EQ(CommDeviceName("COM16", false), "COM16");
  EXPECT_EQ(CommDeviceName("COM3", false), "COM3");
  EXPECT_EQ(CommDeviceName("COM3", true), "\\\\.\\COM3");
  EXPECT_EQ(CommDeviceName("\\\\.\\COM3", true), "\\\\.\\COM3");
}

TEST(GetPortIndex, GivesEachPortItsOwnSlotOnce) {
  const int32_t a = GetPortIndex(300);
  const int32_t b = GetPortIndex(2);
  EXPECT_NE(a, b);
  // Asking again for the same port returns the same slot index, not a new slot.
  EXPECT_EQ(GetPortIndex(300), a);
  EXPECT_EQ(GetPortIndex(2), b);
}

TEST_F(ModcommTest, MissingPortGivesError2AndAnInvalidHandle) {
  // COM9 has no registry value, so resolution fails and the open reports 2, as CreateFile does for
  // a missing file.
  EXPECT_EQ(CommOpen(9, "COM9", kSettings, false, true), 2);  // no mapping at all
  EXPECT_EQ(CommHandle(9), kInvalidHandle);
  EXPECT_FALSE(CommIsOpen(9));
  std::string text;
  EXPECT_EQ(CommGetError(9, &text), 2);
  EXPECT_EQ(text, "Error (2): CommOpen (CreateFile) - The system cannot find the file specified.");

  // A mapping to a device path that does not exist also gives 2.
  Map(8, "/dev/pts/999999");  // mapped, but the device is gone
  EXPECT_EQ(CommOpen(8, "COM8", kSettings, false, true), 2);
  EXPECT_EQ(CommHandle(8), kInvalidHandle);
}

TEST_F(ModcommTest, BusyPortGivesError5) {
  // Holding the device in a plain SerialPort makes modCOMM's open fail with 5; once it is closed,
  // the same open succeeds.
  serial::SerialPort other;  // another program holds the port
  ASSERT_EQ(other.Open(pty_.slave_path), 0);
  EXPECT_EQ(CommOpen(kPort, "COM5", kSettings, false, true), 5);
  EXPECT_EQ(CommHandle(kPort), kInvalidHandle);
  EXPECT_EQ(CommLastError(kPort).function, "CommOpen (CreateFile)");
  other.Close();
  EXPECT_EQ(CommOpen(kPort, "COM5", kSettings, false, true), 0);
  EXPECT_GT(CommHandle(kPort), 0);
  EXPECT_EQ(CommPortNumber(kPort), kPort);
}

TEST_F(ModcommTest, WritesInChunksOfTwenty) {
  RecordCalls();
  ASSERT_EQ(CommOpen(kPort, "COM5", kSettings, false, true), 0);
  // 45 characters: RecordingPort sees 20 + 20 + 5, and the master receives the text whole and in
  // order.
  const std::string text = "AT+CKPD=\"0123456789*#0123456789*#0123456789\"\r";
  ASSERT_EQ(text.size(), 45u);
  EXPECT_EQ(CommWrite(kPort, text), 0);
  EXPECT_EQ(RecordingPort::writes, (std::vector<size_t>{20, 20, 5}));
  EXPECT_EQ(DrainMaster(45), text);
}

TEST_F(ModcommTest, WritingNothingOrToAClosedPortWritesNothing) {
  RecordCalls();
  // Neither a write to an unopened port nor an empty write reaches the device, yet both return 0.
  EXPECT_EQ(CommWrite(kPort, "AT\r"), 0);  // not open
  ASSERT_EQ(CommOpen(kPort, "COM5", kSettings, false, true), 0);
  EXPECT_EQ(CommWrite(kPort, ""), 0);
  EXPECT_TRUE(RecordingPort::writes.empty());
}

TEST_F(ModcommTest, ReadWithNothingWaitingReturnsZeroWithoutReading) {
  RecordCalls();
  ASSERT_EQ(CommOpen(kPort, "COM5", kSettings, false, true), 0);
  std::string text = "stale";
  // Nothing has been received yet, so CommRead clears the stale text and returns 0 without calling
  // the device's Read.
  EXPECT_EQ(CommRead(kPort, &text), 0);
  EXPECT_EQ(text, "");
  EXPECT_EQ(RecordingPort::reads, 0);

  ASSERT_EQ(write(pty_.master, "\r\nOK\r\n", 6), 6);
  // Gives the six bytes written on the master time to reach the slave before reading.
  CommWaitForData(kPort, 1000);
  EXPECT_EQ(CommRead(kPort, &text), 6);
  EXPECT_EQ(text, "\r\nOK\r\n");
}

TEST_F(ModcommTest, CloseCountsInCpAndKeepsThePreviousCountUnderSettings) {
  // Seeded at 41: after one open and close, CommServer's cp reads 42 and the Comm\Settings key
  // holds the previous 41.
  ASSERT_TRUE(
      common::WriteRegValue(common::kHkeyCurrentUser, "Software\\Orvale\\CommServer", "cp", "41"));
  ASSERT_EQ(CommOpen(kPort, "COM5", kSettings, false, true), 0);
  ASSERT_EQ(CommClose(kPort, false), 0);
  EXPECT_EQ(common::ReadRegValue(common::kHkeyCurrentUser, "Software\\Orvale\\CommServer", "cp"),
            "42");
  EXPECT_EQ(
      common::ReadRegValue(common::kHkeyCurrentUser, "Software\\Orvale\\Comm\\Settings", "cp"),
      "41");
  EXPECT_FALSE(CommIsOpen(kPort));
  // After a close the handle is kNoHandle (0); kInvalidHandle (-1) marks a failed open.
  EXPECT_EQ(CommHandle(kPort), kNoHandle);
  EXPECT_EQ(CommPortNumber(kPort), 0);
}

TEST_F(ModcommTest, CloseGivesTheDeviceItsOwnSettingsBack) {
  // A new pty starts at 9600; the open raises it to 921600, and even a fast close puts 9600 back.
  ASSERT_EQ(platform::PtyBaudRate(pty_.master), 9600u);
  ASSERT_EQ(CommOpen(kPort, "COM5", "baud=921600 parity=N data=8 stop=1", false, true), 0);
  EXPECT_EQ(platform::PtyBaudRate(pty_.master), 921600u);
  ASSERT_EQ(CommClose(kPort, true), 0);
  EXPECT_EQ(platform::PtyBaudRate(pty_.master), 9600u);
}

TEST_F(ModcommTest, AProbeGivesTheDeviceBackExactlyAsItWas) {
  // Cooked, terminal-like settings, so the snapshot differs from the raw mode modCOMM uses while
  // the port is open.
  fltest::MakeCooked(pty_.slave);
  const std::string before = platform::DescribeTermios(pty_.slave);
  // What a connection check does: open, try rates, send, read, close.
  ASSERT_EQ(CommOpen(kPort, "COM5", kSettings, false, false), 0);
  for (const char* rate : {"115200", "921600"}) {
    const std::string settings = std::string("baud=") + rate + " parity=N data=8 stop=1";
    // Each modify re-applies a new rate to the open device; the close must still restore the
    // settings saved at the first open, not these.
    ASSERT_EQ(CommOpen(kPort, "COM5", settings, true, false), 0);
    ASSERT_EQ(CommWrite(kPort, "AT\r"), 0);
    std::string answer;
    // Only a non-negative result is required; nothing answers on the master side.
    ASSERT_GE(CommRead(kPort, &answer), 0);
  }
  ASSERT_NE(platform::DescribeTermios(pty_.slave), before) << "the port runs raw while open";
  ASSERT_EQ(CommClose(kPort, false), 0);
  EXPECT_EQ(platform::DescribeTermios(pty_.slave), before);

  // The fast close of a port that is reopened without modify, too.
  ASSERT_EQ(CommOpen(kPort, "COM5", kSettings, false, false), 0);
  // A second open without modify on a port that is already open; the fast close after it must
  // still restore the cooked settings.
  ASSERT_EQ(CommOpen(kPort, "COM5", kSettings, false, false), 0);
  ASSERT_EQ(CommClose(kPort, true), 0);
  EXPECT_EQ(platform::DescribeTermios(pty_.slave), before);
}

TEST_F(ModcommTest, EachPortKeepsItsOwnLastError) {
  platform::Pty second;
  ASSERT_EQ(platform::OpenPty(&second), 0);
  Map(3, second.slave_path);
  // Three ports fail in three different ways here; each CommGetError below must return its own
  // port's code and text.
  ASSERT_EQ(CommOpen(kPort, "COM5", "baud=12345 parity=N data=8 stop=1", false, true), 87);
  ASSERT_EQ(CommOpen(3, "COM3", kSettings, false, true), 0);
  // A pty has no modem lines, so setting DTR fails with ERROR_INVALID_FUNCTION (1).
  EXPECT_NE(CommSetLine(3, kLineDtr, true), 0);  // no modem lines on a pty
  EXPECT_EQ(CommOpen(9, "COM9", kSettings, false, true), 2);

  std::string text;
  EXPECT_EQ(CommGetError(kPort, &text), 87);
  EXPECT_EQ(text, "Error (87): CommOpen (SetCommState) - The parameter is incorrect.");
  EXPECT_EQ(CommGetError(3, &text), serial::kErrorInvalidFunction);
  EXPECT_EQ(text, "Error (1): CommSetLine (EscapeCommFunction) - Incorrect function.");
  EXPECT_EQ(CommGetError(9, &text), 2);
  // Port 12 was never used, so it reports 0 and a text with empty function and message.
  EXPECT_EQ(CommGetError(12, &text), 0) << "a port that never failed";
  EXPECT_EQ(text, "Error (0):  - ");
  CommClose(3, true);
  platform::ClosePty(&second);
}

TEST_F(ModcommTest, APortLockedByAnotherProgramIsBusyAndSaysByWhom) {
  fltest::Program owner;
  std::string error;
  ASSERT_TRUE(owner.Fork(
      [] {
        pause();
        return 0;
      },
      &error))
      << error;
  const pid_t owner_pid = owner.pid();
  const std::string lock = serial::LockFileName(pty_.slave_path);
  const std::string content = serial::LockFileContent(owner_pid);
  std::ofstream(locks_.File(lock)) << content;
  // The forked owner is alive and its pid is in the lock file, so the open is refused with 5 and a
  // message naming the lock file and that process.
  const int32_t r = CommOpen(kPort, "COM5", kSettings, false, true);
  // The owner is killed only after the open, so it is alive while modCOMM checks the lock.
  owner.Kill();
  EXPECT_EQ(r, serial::kErrorAccessDenied);
  EXPECT_EQ(CommHandle(kPort), kInvalidHandle);
  std::string text;
  CommGetError(kPort, &text);
  EXPECT_EQ(text.rfind("Error (5): CommOpen (CreateFile) - Access is denied. ", 0), 0u) << text;
  EXPECT_NE(text.find(locks_.File(lock)), std::string::npos) << text;
  EXPECT_NE(text.find("process " + std::to_string(owner_pid)), std::string::npos) << text;

  // The owner is gone: its lock is taken over, held while open, removed at close.
  ASSERT_EQ(CommOpen(kPort, "COM5", kSettings, false, true), 0);
  // The dead owner's lock is replaced by one that names this process, and the close removes it.
  EXPECT_EQ(locks_.Read(lock), serial::LockFileContent(getpid()));
  ASSERT_EQ(CommClose(kPort, false), 0);
  EXPECT_FALSE(locks_.Exists(lock));
}

TEST_F(ModcommTest, ADevicePathOpensWithoutARegistryEntry) {
  // Port 7 has no registry entry; a device path opens directly, and the pty shows the 19200 rate
  // applied.
  ASSERT_EQ(CommOpen(7, pty_.slave_path, kSettings, false, true), 0);
  EXPECT_EQ(platform::PtyBaudRate(pty_.master), 19200u);
  // A path behind the "\\.\" prefix resolves to the bare path.
  EXPECT_EQ(ResolveCommDevice("\\\\.\\" + pty_.slave_path), pty_.slave_path);
  EXPECT_EQ(CommClose(7, true), 0);
}

TEST_F(ModcommTest, OpenWithModifyReappliesSettingsOnTheSameDevice) {
  RecordCalls();
  ASSERT_EQ(CommOpen(kPort, "COM5", kSettings, false, true), 0);
  const int32_t handle = CommHandle(kPort);
  ASSERT_EQ(CommOpen(kPort, "COM5", "baud=921600 parity=N data=8 stop=1", true, true), 0);
  // The unchanged handle shows that modify re-applied the settings without closing and reopening
  // the device.
  EXPECT_EQ(CommHandle(kPort), handle);
  EXPECT_EQ(platform::PtyBaudRate(pty_.master), 921600u);
  // Still the one open device: nobody else may open it meanwhile.
  serial::SerialPort other;
  EXPECT_EQ(other.Open(pty_.slave_path), 5);
}

TEST_F(ModcommTest, RefusedRateGives87OnlyWhenStrict) {
  // 12345 baud is refused; because strict is set, the open returns 87 but leaves the device open.
  EXPECT_EQ(CommOpen(kPort, "COM5", "baud=12345 parity=N data=8 stop=1", false, true), 87);
  EXPECT_EQ(CommLastError(kPort).function, "CommOpen (SetCommState)");
  EXPECT_TRUE(CommIsOpen(kPort)) << "the device stays open; the next open closes it";
  // This DTR failure overwrites the port's error record, so the next check can show that 87 is
  // recorded again.
  ASSERT_NE(CommSetLine(kPort, kLineDtr, true), 0);  // another failure in between
  ASSERT_NE(CommLastError(kPort).code, 87);
  // Not strict: the same refused rate lets the open succeed, yet the 87 from SetCommState is still
  // recorded.
  EXPECT_EQ(CommOpen(kPort, "COM5", "baud=12345 parity=N data=8 stop=1", false, false), 0);
  EXPECT_EQ(CommLastError(kPort).code, 87);
  EXPECT_EQ(CommLastError(kPort).function, "CommOpen (SetCommState)");
  // Settings text that cannot be parsed fails even without strict, and the failure comes from
  // BuildCommDCB.
  EXPECT_EQ(CommOpen(kPort, "COM5", "baud=fast", false, false), 87);
  EXPECT_EQ(CommLastError(kPort).function, "CommOpen (BuildCommDCB)");
}

TEST_F(ModcommTest, ModemLinesOnAPtyFailAndChangeNothingElse) {
  ASSERT_EQ(CommOpen(kPort, "COM5", kSettings, false, true), 0);
  EXPECT_NE(CommSetLine(kPort, kLineDtr, true), 0);
  EXPECT_EQ(CommLastError(kPort).function, "CommSetLine (EscapeCommFunction)");
  EXPECT_NE(CommSetLine(kPort, kLineRts, true), 0);
  // Clearing BREAK succeeds on a pty, although DTR and RTS fail; writes and the event mask still
  // work afterwards.
  EXPECT_EQ(CommSetLine(kPort, kLineBreak, false), 0);
  EXPECT_TRUE(CommIsOpen(kPort));
  EXPECT_EQ(CommWrite(kPort, "AT\r"), 0);
  EXPECT_EQ(DrainMaster(3), "AT\r");
  uint32_t mask = 0;
  EXPECT_NE(CommSetMask(kPort, serial::kEvErr | serial::kEvRlsd), 0);
  EXPECT_NE(CommGetMask(kPort, &mask), 0);
  EXPECT_EQ(mask, serial::kEvErr | serial::kEvRlsd);
}

TEST_F(ModcommTest, DeviceThatWentAwayMakesReadFail) {
  ASSERT_EQ(CommOpen(kPort, "COM5", kSettings, false, true), 0);
  // Closing the master hangs up the slave; the read then fails with ERROR_DEVICE_NOT_CONNECTED,
  // and a write returns -1.
  close(pty_.master);  // the phone's side of the line is gone
  // Marks the descriptor as closed so that TearDown's ClosePty is not handed it again.
  pty_.master = -1;
  std::string text;
  EXPECT_EQ(CommRead(kPort, &text), -1);
  EXPECT_EQ(CommLastError(kPort).code, serial::kErrorDeviceNotConnected);
  EXPECT_EQ(CommWrite(kPort, "AT\r"), -1);
}

// The timer's handler closes the same port inside the outer close's pumping; both closes return 0,
// the handler runs once, and the device can be opened again.
TEST_F(ModcommTest, AHandlerThatClosesThePortDuringACloseIsHarmless) {
  fltest::ScopedVirtualClock clock;
  ASSERT_EQ(CommOpen(kPort, "COM5", kSettings, false, true), 0);
  int nested = 0;
  platform::FormTimer timer;
  timer.SetOnTick([&] {
    // Disables itself first so that later pumps do not run the handler a second time.
    timer.SetEnabled(false);
    ++nested;
    EXPECT_EQ(CommClose(kPort, true), 0);
  });
  timer.SetInterval(1);
  timer.SetEnabled(true);
  platform::AdvanceVirtualClock(5);  // due before the close pumps
  EXPECT_EQ(CommClose(kPort, false), 0);
  EXPECT_EQ(nested, 1);
  EXPECT_FALSE(CommIsOpen(kPort));
  EXPECT_EQ(CommOpen(kPort, "COM5", kSettings, false, true), 0) << "the device was released";
}

TEST_F(ModcommTest, AHandlerThatClosesThePortDuringAnOpenIsHarmless) {
  fltest::ScopedVirtualClock clock;
  int nested = 0;
  platform::FormTimer timer;
  timer.SetOnTick([&] {
    timer.SetEnabled(false);
    ++nested;
    EXPECT_EQ(CommClose(kPort, true), 0);
  });
  timer.SetInterval(1);
  timer.SetEnabled(true);
  platform::AdvanceVirtualClock(5);  // due before the open pumps
  // The nested close during the open's pumping makes the outer open return -1 and leave no lock
  // file behind.
  EXPECT_EQ(CommOpen(kPort, "COM5", kSettings, false, true), -1);
  EXPECT_EQ(nested, 1);
  EXPECT_FALSE(CommIsOpen(kPort));
  EXPECT_FALSE(locks_.Exists(serial::LockFileName(pty_.slave_path)));
  EXPECT_EQ(CommOpen(kPort, "COM5", kSettings, false, true), 0) << "the device was released";
}

// One read delivers at most 32768 characters; the rest waits for the next.
class FloodingPort : public serial::SerialPort {
 public:
  // Reports `left` as the first CommStatus field and no errors, so the port appears to have that
  // many characters queued.
  int32_t ClearError(uint32_t* errors, serial::CommStatus* status) override {
    if (errors) *errors = 0;
    if (status) *status = serial::CommStatus{static_cast<uint32_t>(left), 0};
    return 0;
  }
  int32_t Read(char* buf, size_t size, size_t* got) override {
    *got = std::min(size, left);
    // Bytes continue the alphabet from the total already sent, so overall byte i is 'a' + i % 26
    // no matter how the reads split it.
    for (size_t i = 0; i < *got; ++i) buf[i] = static_cast<char>('a' + (sent + i) % 26);
    sent += *got;
    left -= *got;
    return 0;
  }
  size_t left = 40000;
  size_t sent = 0;
};

TEST_F(ModcommTest, LongInputIsDeliveredOverSeveralReadsWithoutLoss) {
  SetSerialPortFactory([] { return std::make_unique<FloodingPort>(); });
  ASSERT_EQ(CommOpen(kPort, "COM5", kSettings, false, true), 0);
  std::string first, second;
  // 40000 characters are queued: the first read stops at kMaxReadChars (32768), and the second
  // gets the remaining 7232.
  EXPECT_EQ(CommRead(kPort, &first), 32768);
  EXPECT_EQ(first.size(), 32768u);
  EXPECT_EQ(CommRead(kPort, &second), 40000 - 32768);
  const std::string all = first + second;
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(all[i], static_cast<char>('a' + i % 26)) << i;
  }
}

// Sends 1 MiB of seeded random bytes at 921600 through a forked echo process and checks that the
// same bytes come back in the same order.
TEST_F(ModcommTest, OneMebibyteAt921600ArrivesWholeAndInOrder) {
  // The other side echoes everything back, from its own process (killed
  // when the test ends, also half-way).
  fltest::Program echo;
  std::string error;
  ASSERT_TRUE(echo.Fork(
      [this] {
        std::string data;
        bool changed = false;
        while (true) {
          pollfd readable{pty_.master, POLLIN, 0};
          poll(&readable, 1, 1000);
          data.clear();
          // Returns when the pty pair breaks, which ends the child process.
          if (platform::ReadPtyPacket(pty_.master, &data, &changed) < 0) return 0;
          size_t off = 0;
          // The master may accept only part of the data; the rest is retried after waiting for
          // POLLOUT.
          while (off < data.size()) {
            const ssize_t w = write(pty_.master, data.data() + off, data.size() - off);
            if (w > 0) {
              off += static_cast<size_t>(w);
            } else {
              pollfd writable{pty_.master, POLLOUT, 0};
              poll(&writable, 1, 1000);
            }
          }
        }
      },
      &error))
      << error;
  ASSERT_EQ(CommOpen(kPort, "COM5", "baud=921600 parity=N data=8 stop=1", false, true), 0);
  ASSERT_EQ(platform::PtyBaudRate(pty_.master), 921600u);
  // A fixed seed gives the same data on every run.
  std::mt19937 rng(7);
  std::string sent(1 << 20, '\0');
  for (char& c : sent) c = static_cast<char>(rng());
  std::string received;
  size_t written = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (received.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
    // Keeps under about 2048 bytes written but not yet echoed, so the pty's buffers never hold
    // much unread data. Writes go in 1000-byte pieces; the last piece is 1048576 % 1000 = 576
    // bytes.
    if (written < sent.size() && written - received.size() < 2048) {
      const size_t n = std::min<size_t>(1000, sent.size() - written);
      ASSERT_EQ(CommWrite(kPort, std::string_view(sent).substr(written, n)), 0);
      written += n;
    }
    std::string part;
    ASSERT_GE(CommRead(kPort, &part), 0);
    received += part;
    // Waits only when nothing arrived, so reading stays ahead of the echo.
    if (part.empty()) CommWaitForData(kPort, 5);
  }
  echo.Kill();
  ASSERT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent) << "bytes lost or reordered";
}

// All 256 byte values map to the same code points and back; a character above 255 becomes '?' and
// makes the conversion return false.
TEST(CommText, EveryByteIsTheCharacterWithItsCode) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  const std::u16string text = Utf16FromCommText(bytes);
  ASSERT_EQ(text.size(), 256u);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(text[static_cast<size_t>(b)], static_cast<char16_t>(b));
  std::string back;
  EXPECT_TRUE(CommTextFromUtf16(text, &back));
  EXPECT_EQ(back, bytes);
  EXPECT_FALSE(CommTextFromUtf16(u"A\u20ACB", &back));  // the euro sign has no byte
  EXPECT_EQ(back, "A?B");
}

}  // namespace
}  // namespace commserver
