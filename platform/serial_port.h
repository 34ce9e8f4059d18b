// Serial devices behind the calls a Windows comm driver offers: open
// exclusively, purge, device-control blocks (DCB), time-outs, status,
// non-blocking reads and writes, modem lines and the event mask.
//
// Every call returns a Windows system error number (0 = success), so callers
// written against the Win32 comm API keep their error handling: 2 for a
// device that does not exist, 5 for one that is busy or not permitted, 87 for
// settings the device refuses, 1167 for a device that went away.
// One thread; nothing here blocks longer than the write time-out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/serial_lock.h"

struct termios;

namespace platform::serial {

// Windows system error numbers used by the serial layer.
constexpr int32_t kErrorSuccess = 0;
constexpr int32_t kErrorInvalidFunction = 1;
constexpr int32_t kErrorFileNotFound = 2;
constexpr int32_t kErrorPathNotFound = 3;
constexpr int32_t kErrorTooManyOpenFiles = 4;
constexpr int32_t kErrorAccessDenied = 5;
constexpr int32_t kErrorInvalidHandle = 6;
constexpr int32_t kErrorNotEnoughMemory = 8;
constexpr int32_t kErrorGenFailure = 31;
constexpr int32_t kErrorNotSupported = 50;
constexpr int32_t kErrorInvalidParameter = 87;
constexpr int32_t kErrorInvalidName = 123;
constexpr int32_t kErrorOperationAborted = 995;
constexpr int32_t kErrorIoIncomplete = 996;
constexpr int32_t kErrorIoPending = 997;
constexpr int32_t kErrorIoDevice = 1117;
constexpr int32_t kErrorDeviceNotConnected = 1167;
constexpr int32_t kErrorTimeout = 1460;

// The one place where errno becomes a Windows error number.
int32_t WinErrorFromErrno(int err);
// The system's message for a Windows error number, as FormatMessage gives it
// (for example 5 -> "Access is denied."); unknown numbers get a generic text.
std::string WinErrorMessage(int32_t code);

// Parity codes of the DCB.
constexpr uint8_t kNoParity = 0;
constexpr uint8_t kOddParity = 1;
constexpr uint8_t kEvenParity = 2;
constexpr uint8_t kMarkParity = 3;
constexpr uint8_t kSpaceParity = 4;
// Stop-bit codes of the DCB.
constexpr uint8_t kOneStopBit = 0;
constexpr uint8_t kOne5StopBits = 1;
constexpr uint8_t kTwoStopBits = 2;
// DTR and RTS control modes.
constexpr uint8_t kLineDisable = 0;
constexpr uint8_t kLineEnable = 1;
constexpr uint8_t kLineHandshake = 2;
constexpr uint8_t kRtsToggle = 3;

// The device control block, field for field what SetCommState applies.
struct Dcb {
  uint32_t baud_rate = 0;
  bool binary = true;
  bool parity_check = false;
  bool outx_cts_flow = false;
  bool outx_dsr_flow = false;
  uint8_t dtr_control = kLineEnable;
  bool dsr_sensitivity = false;
  bool tx_continue_on_xoff = false;
  bool out_x = false;  // XON/XOFF on output
  bool in_x = false;   // XON/XOFF on input
  uint8_t rts_control = kLineEnable;
  uint16_t xon_lim = 0;
  uint16_t xoff_lim = 0;
  uint8_t byte_size = 8;
  uint8_t parity = kNoParity;
  uint8_t stop_bits = kOneStopBit;
  uint8_t xon_char = 0x11;
  uint8_t xoff_char = 0x13;
  bool operator==(const Dcb&) const = default;
};

// Applies a device-control text over `dcb` the way BuildCommDCB does: either
// the keyword form "baud=19200 parity=N data=8 stop=1 [to= xon= odsr= octs=
// dtr= rts= idsr=]" or the mode form "19200,n,8,1[,x|p]" (an optional
// "COMn:" in front). Only the fields the text names change, except that
// flow control is switched off unless the text switches it on. Returns
// kErrorInvalidParameter (and leaves `dcb` untouched) for a text it cannot
// read. Pure: no device is involved.
int32_t BuildCommDcb(std::string_view text, Dcb* dcb);

// Read and write time-outs in milliseconds (COMMTIMEOUTS).
struct CommTimeouts {
  uint32_t read_interval = 0;
  uint32_t read_total_multiplier = 0;
  uint32_t read_total_constant = 0;
  uint32_t write_total_multiplier = 0;
  uint32_t write_total_constant = 0;
  bool operator==(const CommTimeouts&) const = default;
};

// PurgeComm flags.
constexpr uint32_t kPurgeTxAbort = 0x1;
constexpr uint32_t kPurgeRxAbort = 0x2;
constexpr uint32_t kPurgeTxClear = 0x4;
constexpr uint32_t kPurgeRxClear = 0x8;

// EscapeCommFunction codes.
constexpr uint32_t kSetRts = 3;
constexpr uint32_t kClrRts = 4;
constexpr uint32_t kSetDtr = 5;
constexpr uint32_t kClrDtr = 6;
constexpr uint32_t kSetBreak = 8;
constexpr uint32_t kClrBreak = 9;

// Event-mask bits (SetCommMask).
constexpr uint32_t kEvRxChar = 0x1;
constexpr uint32_t kEvRlsd = 0x20;
constexpr uint32_t kEvErr = 0x80;

// ClearCommError's error flags.
constexpr uint32_t kCeRxOver = 0x1;
constexpr uint32_t kCeOverrun = 0x2;
constexpr uint32_t kCeRxParity = 0x4;
constexpr uint32_t kCeFrame = 0x8;
constexpr uint32_t kCeBreak = 0x10;

struct CommStatus {
  uint32_t in_queue = 0;   // bytes received and not yet read
  uint32_t out_queue = 0;  // bytes written and not yet sent
};

// Maps a baud rate to the termios speed constant; 0 when the system has none.
uint32_t SpeedConstant(uint32_t baud);
// Maps a termios speed constant back to the rate; 0 when unknown.
uint32_t BaudFromSpeed(uint32_t speed);

// One open serial device; closes on destruction. The calls are virtual so
// that a test can watch what a driver asks of the device (a subclass that
// records and forwards).
//
// Exclusive use lasts exactly as long as the owner's descriptor: a flock on
// the device node (which the kernel drops when the owner dies, however it
// dies) and the device's lock file in the lock folder (stale once the owner
// is gone, and then taken over). TIOCEXCL is not used: it belongs to the
// tty, not to the descriptor, so an owner killed while anybody else holds
// the tty (a pseudo-terminal's master side, a monitor) would leave the port
// refused to every user but root, and it does not stop root anyway.
class SerialPort {
 public:
  SerialPort();
  virtual ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens `path` for reading and writing, non-blocking, not as controlling
  // terminal, and exclusively (see above). A port another program has
  // locked is not opened at all (a tty raises its modem lines at open):
  // kErrorAccessDenied, with open_note() naming the lock file and process.
  // Remembers the device's settings (the whole termios) for Close.
  virtual int32_t Open(const std::string& path);
  // Gives the device back the settings Open found, unlocks and closes; 0
  // also when nothing was open.
  virtual int32_t Close();
  bool IsOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // What the last Open had to say beyond its result: who holds a busy
  // port, or why it was opened without a lock file. Empty when nothing.
  const std::string& open_note() const { return open_note_; }

  // SetupComm: the kernel sizes its own queues; accepted and ignored.
  virtual int32_t Setup(uint32_t in_queue, uint32_t out_queue);
  virtual int32_t Purge(uint32_t flags);
  virtual int32_t GetState(Dcb* dcb);
  // Applies `dcb` over raw mode (no echo, line editing or output
  // processing). Refused rates, byte sizes or stop bits give
  // kErrorInvalidParameter and change nothing.
  virtual int32_t SetState(const Dcb& dcb);
  // Puts back every setting the device had when Open found it: modes,
  // control characters, VMIN/VTIME, CLOCAL, rates.
  virtual int32_t RestoreState();
  virtual int32_t GetTimeouts(CommTimeouts* timeouts);
  virtual int32_t SetTimeouts(const CommTimeouts& timeouts);
  // ClearCommError: error flags and queue counts. A device that hung up
  // (unplugged, the other side of a pseudo-terminal closed) with nothing
  // left to read gives kErrorDeviceNotConnected.
  virtual int32_t ClearError(uint32_t* errors, CommStatus* status);
  // Reads up to `size` bytes that are waiting; never waits. End of file or
  // EIO gives kErrorDeviceNotConnected.
  virtual int32_t Read(char* buf, size_t size, size_t* got);
  // Writes what the device takes within the write time-out (multiplier per
  // byte plus constant); `written` may be short of `size`.
  virtual int32_t Write(const char* buf, size_t size, size_t* written);
  // Waits up to `ms` until bytes are waiting or the device hung up.
  virtual int32_t WaitReadable(int ms);
  // EscapeCommFunction. A device without modem lines (a pseudo-terminal)
  // gives kErrorInvalidFunction for the DTR and RTS codes.
  virtual int32_t Escape(uint32_t function);
  virtual int32_t GetMask(uint32_t* mask);
  virtual int32_t SetMask(uint32_t mask);

 private:
  // Open's steps once the lock file is settled.
  int32_t OpenLocked(const std::string& path);

  int fd_ = -1;
  CommTimeouts timeouts_;
  uint32_t event_mask_ = 0;
  DeviceLock lock_;
  std::string open_note_;
  std::unique_ptr<::termios> found_;  // the device's settings at open
  bool state_changed_ = false;        // found_ no longer applied
};

}  // namespace platform::serial
