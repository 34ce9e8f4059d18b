// SerialPort on termios. Exclusive use: see serial_port.h for why a flock
// and the lock file rather than TIOCEXCL.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/serial_port.h"

namespace platform::serial {
namespace {

// Calls call again for as long as it returns -1 with errno EINTR, so a signal arriving mid-call
// doesn't surface as an error; any other result, including -1 with another errno, is returned with
// errno intact.
template <typename F>
auto RetryEintr(F call) {
  auto r = call();
  while (r == -1 && errno == EINTR) r = call();
  return r;
}

// A device that vanished reports EIO (USB unplugged, pty master closed).
int32_t DeviceError(int err) {
  // Only EIO is remapped; every other value, e.g. EBADF, goes through the ordinary table.
  return err == EIO ? kErrorDeviceNotConnected : WinErrorFromErrno(err);
}

struct SpeedPair {
  uint32_t baud;
  speed_t speed;
};

// A rate missing from this table can't be set, because SpeedConstant returns 0 for it, and a speed
// constant missing from it reads back as baud 0.
constexpr SpeedPair kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000}};

// Milliseconds on the monotonic clock, so a Write deadline doesn't move when the wall clock is
// changed.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Linear search of kSpeeds; a rate not in the table, e.g. 12345, gives 0, which SetState takes as
// a refusal.
uint32_t SpeedConstant(uint32_t baud) {
  for (const auto& p : kSpeeds) {
    if (p.baud == baud) return p.speed;
  }
  return 0;
}

// Inverse of SpeedConstant; a speed constant not in the table, such as B0, gives baud 0.
uint32_t BaudFromSpeed(uint32_t speed) {
  for (const auto& p : kSpeeds) {
    if (p.speed == speed) return p.baud;
  }
  return 0;
}

SerialPort::SerialPort() = default;

// Closing here restores the settings the port had and releases both the flock and the lock file,
// so an object going out of scope leaves the device as it found it.
SerialPort::~SerialPort() { Close(); }

// Closes any port this object already has, then takes the lock file, then lets OpenLocked open the
// device and take the flock; if any step fails, everything acquired is released, and open_note_
// may say why.
int32_t SerialPort::Open(const std::string& path) {
  Close();
  open_note_.clear();
  // An empty path is refused as not found before any lock is taken.
  if (path.empty()) return kErrorFileNotFound;
  struct stat st {};
  // A missing device fails here as not found, before a lock file is created for it.
  if (stat(path.c_str(), &st) != 0) return WinErrorFromErrno(errno);
  // The lock file first: opening a tty raises its modem lines, which would
  // disturb the program that holds it.
  const LockOutcome lock = lock_.Acquire(path);
  // Busy means another program holds the lock file; its note is copied so the caller can show who
  // holds the port.
  if (lock == LockOutcome::kBusy) {
    open_note_ = lock_.note();
    return kErrorAccessDenied;
  }
  // If the device can't be opened, the lock file just taken is given back, so a failed Open leaves
  // no lock behind.
  const int32_t r = OpenLocked(path);
  if (r != kErrorSuccess) {
    lock_.Release();
    return r;
  }
  // kWithout means the port is open without a lock file; the note explaining that is kept even
  // though Open succeeds.
  if (lock == LockOutcome::kWithout) open_note_ = lock_.note();
  return kErrorSuccess;
}

// Opens the device non-blocking and without making it the controlling terminal, checks that it is
// a terminal, saves its current termios and takes an exclusive non-blocking flock. The members are
// set only after all of that succeeds; any failure closes the descriptor and leaves the object
// closed.
int32_t SerialPort::OpenLocked(const std::string& path) {
  const int fd =
      RetryEintr([&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
  if (fd < 0) {
    const int err = errno;
    // The kernel reports EBUSY at open for a tty another program has put in exclusive mode.
    if (err == EBUSY) open_note_ = "The port is in exclusive use by another program";
    return WinErrorFromErrno(err);
  }
  // These settings are read before any change, and they are the ones RestoreState writes back at
  // Close.
  auto found = std::make_unique<termios>();
  if (tcgetattr(fd, found.get()) != 0) {
    // Something that is not a terminal is no serial device.
    ::close(fd);
    return kErrorFileNotFound;
  }
  // LOCK_NB makes a second opener fail at once with EWOULDBLOCK instead of waiting for the holder
  // to close, and WinErrorFromErrno maps that to access denied.
  if (RetryEintr([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) open_note_ = "The port is in use by another program (" + path + ")";
    return WinErrorFromErrno(err);
  }
  fd_ = fd;
  found_ = std::move(found);
  // A fresh open starts with nothing to restore, default time-outs and no event mask, because
  // these members belong to one open and not to the object.
  state_changed_ = false;
  timeouts_ = CommTimeouts{};
  event_mask_ = 0;
  return kErrorSuccess;
}

// Restores the settings, drops the flock and closes the descriptor, and only then releases the
// lock file. On a closed object it just releases the lock file and succeeds, so it may be called
// any number of times.
int32_t SerialPort::Close() {
  if (fd_ < 0) {
    lock_.Release();
    return kErrorSuccess;
  }
  // A device that went away takes no settings; it is closed all the same.
  RestoreState();
  flock(fd_, LOCK_UN);
  // fd_ is cleared before close, so the object reads as closed whatever close reports.
  const int fd = std::exchange(fd_, -1);
  found_.reset();
  const int closed = ::close(fd);
  // errno is saved at once because the call to lock_.Release() below may change it.
  const int err = errno;
  // Only now may the next program open the port.
  lock_.Release();
  // An interrupted close is counted as done: on Linux the descriptor is released either way, and
  // closing it again could hit a descriptor reused in the meantime.
  if (closed != 0 && err != EINTR) return WinErrorFromErrno(err);
  return kErrorSuccess;
}

// Writes back the termios saved at open, but only once SetState has changed something; if the
// write fails, state_changed_ stays set so a later call tries again.
int32_t SerialPort::RestoreState() {
  if (fd_ < 0) return kErrorInvalidHandle;
  if (!state_changed_ || !found_) return kErrorSuccess;
  if (tcsetattr(fd_, TCSANOW, found_.get()) != 0) return DeviceError(errno);
  state_changed_ = false;
  return kErrorSuccess;
}

// The queue sizes are ignored; the call only checks that the port is open.
int32_t SerialPort::Setup(uint32_t, uint32_t) {
  return fd_ < 0 ? kErrorInvalidHandle : kErrorSuccess;
}

int32_t SerialPort::Purge(uint32_t flags) {
  if (fd_ < 0) return kErrorInvalidHandle;
  const bool rx = flags & kPurgeRxClear;
  const bool tx = flags & kPurgeTxClear;
  // Nothing is ever pending in our non-blocking calls, so the abort flags
  // have nothing to cancel.
  if (!rx && !tx) return kErrorSuccess;
  // Both clear flags give TCIOFLUSH; kPurgeRxClear alone gives TCIFLUSH, and the transmit flag
  // alone gives TCOFLUSH.
  const int which = rx && tx ? TCIOFLUSH : (rx ? TCIFLUSH : TCOFLUSH);
  if (tcflush(fd_, which) != 0) return DeviceError(errno);
  return kErrorSuccess;
}

// Builds the Dcb from the device's current termios rather than from what SetState last asked for,
// so a rate the driver changed shows up here; fields termios has no place for keep the Dcb's
// defaults.
int32_t SerialPort::GetState(Dcb* dcb) {
  if (fd_ < 0) return kErrorInvalidHandle;
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) return DeviceError(errno);
  Dcb d;
  d.baud_rate = BaudFromSpeed(cfgetospeed(&tio));
  switch (tio.c_cflag & CSIZE) {
    case CS5:
      d.byte_size = 5;
      break;
    case CS6:
      d.byte_size = 6;
      break;
    case CS7:
      d.byte_size = 7;
      break;
    // CS8, and any size not listed, reads as eight data bits.
    default:
      d.byte_size = 8;
      break;
  }
  if (!(tio.c_cflag & PARENB)) {
    d.parity = kNoParity;
  } else if (tio.c_cflag & CMSPAR) {
    d.parity = (tio.c_cflag & PARODD) ? kMarkParity : kSpaceParity;
  } else {
    d.parity = (tio.c_cflag & PARODD) ? kOddParity : kEvenParity;
  }
  d.parity_check = tio.c_iflag & INPCK;
  d.stop_bits = (tio.c_cflag & CSTOPB) ? kTwoStopBits : kOneStopBit;
  d.outx_cts_flow = tio.c_cflag & CRTSCTS;
  // termios has a single RTS/CTS flag, so RTS is reported as handshaking exactly when CTS flow is
  // on, and as enabled otherwise.
  d.rts_control = d.outx_cts_flow ? kLineHandshake : kLineEnable;
  d.out_x = tio.c_iflag & IXON;
  d.in_x = tio.c_iflag & IXOFF;
  d.xon_char = tio.c_cc[VSTART];
  d.xoff_char = tio.c_cc[VSTOP];
  *dcb = d;
  return kErrorSuccess;
}

// Checks the Dcb, then puts the port in raw mode with the Dcb's framing, flow control and rate,
// and reads the rate back. A refused rate or parameter leaves the settings the port had before the
// call.
int32_t SerialPort::SetState(const Dcb& d) {
  if (fd_ < 0) return kErrorInvalidHandle;
  const speed_t speed = SpeedConstant(d.baud_rate);
  // One and a half stop bits are accepted only with five data bits, and software flow control
  // needs distinct XON and XOFF characters; equal characters are fine when both are off.
  if (speed == 0 || d.byte_size < 5 || d.byte_size > 8 || d.parity > kSpaceParity ||
      d.stop_bits > kTwoStopBits || (d.stop_bits == kOne5StopBits && d.byte_size != 5) ||
      ((d.out_x || d.in_x) && d.xon_char == d.xoff_char)) {
    return kErrorInvalidParameter;
  }
  termios old{};
  if (tcgetattr(fd_, &old) != 0) return DeviceError(errno);
  // Set before the change so that Close restores the settings found at open even if this call
  // fails part-way.
  state_changed_ = true;
  termios tio = old;
  // Raw bytes both ways: no line editing, echo, signals or CR/LF mapping.
  tio.c_iflag &=
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  tio.c_cflag |= CREAD | CLOCAL;
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  // byte_size was checked to lie in 5..8 above, so the index is 0..3.
  tio.c_cflag |= kSizes[d.byte_size - 5];
  switch (d.parity) {
    case kOddParity:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case kEvenParity:
      tio.c_cflag |= PARENB;
      break;
    case kMarkParity:
      tio.c_cflag |= PARENB | PARODD | CMSPAR;
      break;
    case kSpaceParity:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
    default:
      break;
  }
  // Input parity checking is turned on only when parity is in use and the Dcb asks for checking.
  if (d.parity != kNoParity && d.parity_check) tio.c_iflag |= INPCK;
  // kOne5StopBits also sets CSTOPB, because termios has no setting for one and a half stop bits.
  if (d.stop_bits != kOneStopBit) tio.c_cflag |= CSTOPB;
  // Either CTS output flow or RTS handshaking turns on the single CRTSCTS flag, which governs both
  // lines.
  if (d.outx_cts_flow || d.rts_control == kLineHandshake) tio.c_cflag |= CRTSCTS;
  if (d.out_x) tio.c_iflag |= IXON;
  if (d.in_x) tio.c_iflag |= IXOFF;
  tio.c_cc[VSTART] = d.xon_char;
  tio.c_cc[VSTOP] = d.xoff_char;
  // With VMIN and VTIME at 0, read returns at once with whatever is queued, in line with the
  // non-blocking descriptor.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  if (tcsetattr(fd_, TCSANOW, &tio) != 0) {
    const int err = errno;
    // The old settings are written back whether or not that write succeeds, so a half-applied
    // change doesn't linger.
    tcsetattr(fd_, TCSANOW, &old);
    return err == EINVAL ? kErrorInvalidParameter : DeviceError(err);
  }
  // tcsetattr succeeds when any part was applied: a driver that could not
  // take the rate leaves another one, which the caller must hear about.
  termios now{};
  if (tcgetattr(fd_, &now) != 0) return DeviceError(errno);
  // For example, if a driver tops out at 115200 and 921600 is asked, tcsetattr passes but the
  // speed read back differs, so the old settings return and the call fails.
  if (cfgetospeed(&now) != speed) {
    tcsetattr(fd_, TCSANOW, &old);
    return kErrorInvalidParameter;
  }
  return kErrorSuccess;
}

int32_t SerialPort::GetTimeouts(CommTimeouts* timeouts) {
  if (fd_ < 0) return kErrorInvalidHandle;
  *timeouts = timeouts_;
  return kErrorSuccess;
}

// The values are only stored: Write takes its deadline from the write totals, and nothing here
// uses the read fields.
int32_t SerialPort::SetTimeouts(const CommTimeouts& timeouts) {
  if (fd_ < 0) return kErrorInvalidHandle;
  timeouts_ = timeouts;
  return kErrorSuccess;
}

// Reports the bytes waiting in each direction; errors is always set to 0. When nothing is waiting,
// it polls without waiting to tell a hung-up device from an idle one.
int32_t SerialPort::ClearError(uint32_t* errors, CommStatus* status) {
  if (errors) *errors = 0;
  if (status) *status = CommStatus{};
  if (fd_ < 0) return kErrorInvalidHandle;
  int in = 0;
  if (ioctl(fd_, FIONREAD, &in) != 0) return DeviceError(errno);
  int out = 0;
  // A driver without TIOCOUTQ is not an error here; the output queue then reads as empty.
  if (ioctl(fd_, TIOCOUTQ, &out) != 0) out = 0;
  // The hang-up check runs only when the input queue is empty, so bytes that arrived before a
  // hang-up are still reported and can be read first.
  if (in <= 0) {
    pollfd p{fd_, POLLIN, 0};
    if (RetryEintr([&] { return poll(&p, 1, 0); }) > 0 &&
        (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      return kErrorDeviceNotConnected;
    }
  }
  if (status) {
    status->in_queue = in > 0 ? static_cast<uint32_t>(in) : 0;
    status->out_queue = out > 0 ? static_cast<uint32_t>(out) : 0;
  }
  return kErrorSuccess;
}

// Reads only what is already queued, up to size bytes, without waiting; when no data is there the
// call succeeds with got 0.
int32_t SerialPort::Read(char* buf, size_t size, size_t* got) {
  *got = 0;
  if (fd_ < 0) return kErrorInvalidHandle;
  if (size == 0) return kErrorSuccess;
  const ssize_t n = RetryEintr([&] { return ::read(fd_, buf, size); });
  if (n > 0) {
    *got = static_cast<size_t>(n);
    return kErrorSuccess;
  }
  if (n == 0) return kErrorDeviceNotConnected;  // end of file: hung up
  // EAGAIN is the non-blocking descriptor saying that nothing has arrived yet, not a failure.
  if (errno == EAGAIN) return kErrorSuccess;
  return DeviceError(errno);
}

// Writes until all of size is sent or the deadline passes, waiting for room with poll between
// partial writes. Running out of time is not an error: the call succeeds, and written tells how
// much went, e.g. 3 of 10.
int32_t SerialPort::Write(const char* buf, size_t size, size_t* written) {
  *written = 0;
  if (fd_ < 0) return kErrorInvalidHandle;
  // Windows waits forever when both write time-outs are 0; we never block a
  // single-threaded program that long.
  int64_t budget = int64_t{timeouts_.write_total_multiplier} * static_cast<int64_t>(size) +
                   timeouts_.write_total_constant;
  // With a multiplier of 2, a constant of 100 and 50 bytes, the budget is 200 ms; with both set to
  // 0 it becomes 10000 ms.
  if (budget <= 0) budget = 10000;
  const int64_t deadline = NowMs() + budget;
  while (*written < size) {
    const ssize_t n = RetryEintr([&] { return ::write(fd_, buf + *written, size - *written); });
    if (n > 0) {
      *written += static_cast<size_t>(n);
      continue;
    }
    // A write of 0 bytes or an EAGAIN means the output queue is full, so the loop waits for room
    // below.
    if (n < 0 && errno != EAGAIN) return DeviceError(errno);
    const int64_t left = deadline - NowMs();
    if (left <= 0) break;
    pollfd p{fd_, POLLOUT, 0};
    const int r = RetryEintr([&] { return poll(&p, 1, static_cast<int>(left)); });
    if (r < 0) return WinErrorFromErrno(errno);
    // A hang-up or error without POLLOUT ends the call as not connected; if POLLOUT is also set,
    // the loop writes again and lets write report any error.
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLOUT)) {
      return kErrorDeviceNotConnected;
    }
  }
  return kErrorSuccess;
}

int32_t SerialPort::WaitReadable(int ms) {
  if (fd_ < 0) return kErrorInvalidHandle;
  pollfd p{fd_, POLLIN, 0};
  // A negative ms polls without waiting rather than blocking forever. Timing out is not an error;
  // the caller learns whether data came by reading.
  if (RetryEintr([&] { return poll(&p, 1, ms < 0 ? 0 : ms); }) < 0) return WinErrorFromErrno(errno);
  return kErrorSuccess;
}

// Each function maps to one ioctl. A pty has no modem lines, so the DTR and RTS functions fail
// there with ENOTTY, which maps to invalid function, while break works.
int32_t SerialPort::Escape(uint32_t function) {
  if (fd_ < 0) return kErrorInvalidHandle;
  int bits = 0;
  int r = 0;
  switch (function) {
    case kSetBreak:
      r = ioctl(fd_, TIOCSBRK);
      break;
    case kClrBreak:
      r = ioctl(fd_, TIOCCBRK);
      break;
    case kSetDtr:
      bits = TIOCM_DTR;
      r = ioctl(fd_, TIOCMBIS, &bits);
      break;
    case kClrDtr:
      bits = TIOCM_DTR;
      r = ioctl(fd_, TIOCMBIC, &bits);
      break;
    case kSetRts:
      bits = TIOCM_RTS;
      r = ioctl(fd_, TIOCMBIS, &bits);
      break;
    case kClrRts:
      bits = TIOCM_RTS;
      r = ioctl(fd_, TIOCMBIC, &bits);
      break;
    default:
      return kErrorInvalidParameter;
  }
  return r == 0 ? kErrorSuccess : DeviceError(errno);
}

int32_t SerialPort::GetMask(uint32_t* mask) {
  if (fd_ < 0) return kErrorInvalidHandle;
  *mask = event_mask_;
  return kErrorSuccess;
}

// The mask is only stored and returned by GetMask; nothing here waits on these events.
int32_t SerialPort::SetMask(uint32_t mask) {
  if (fd_ < 0) return kErrorInvalidHandle;
  event_mask_ = mask;
  return kErrorSuccess;
}

}  // namespace platform::serial
