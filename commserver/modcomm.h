// modCOMM: the comm server's only access to a serial device.
//
// One slot per port number ("COM" n), created at first use and never removed.
// The routines follow the Win32 comm driver's behaviour the server was built
// on: 20-character write chunks with retries, reads that return 0 when
// nothing waits, the open counters "cp" in the registry, and an error record
// per slot that the slot's failures fill (a failure on one port never
// overwrites what another port's caller reads).
//
// "COM" n is found through the registry: under HKLM, key
// "SYSTEM\CurrentControlSet\Control\COM Name Arbiter\Devices", value
// "COM" n = device path. A name that is already a path ("/dev/...") is used
// as it is.
//
// Texts carry one byte per character (the comm server's wide-character
// mode: byte b is the character with code b); CommTextFromUtf16 and
// Utf16FromCommText convert to and from UTF-16 at the edges.
//
// Re-entrancy: opens, closes, reads and writes pump pending messages
// (platform::Pump), so message handlers, including ones that call modCOMM
// for another port or for the same one, may run inside these routines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/serial_port.h"

namespace commserver {

// The last failure of a port's modCOMM routines.
struct CommErrorRecord {
  int32_t code = 0;
  std::string function;  // e.g. "CommOpen (CreateFile)"
  std::string message;   // the system's text for the code, and what to do
};

// Handle values a slot reports through CommHandle.
constexpr int32_t kNoHandle = 0;
constexpr int32_t kInvalidHandle = -1;

// Lines of CommSetLine.
constexpr int32_t kLineBreak = 1;
constexpr int32_t kLineDtr = 2;
constexpr int32_t kLineRts = 3;

// Longest text one CommRead delivers, and the chunk length of CommWrite.
constexpr size_t kMaxReadChars = 0x8000;
constexpr size_t kWriteChunk = 20;

// Slot index of a port; creates the slot on first use.
int32_t GetPortIndex(int16_t port);

// Opens "COM" n (name) with a device-control text ("baud=19200 parity=N
// data=8 stop=1"). modify: re-apply the settings to the port already open.
// strict: a refused setting fails the open. Returns 0, a Windows system
// error number (2 missing device, 5 busy or not permitted, 87 refused
// settings) or -1. A port that another program holds, by its lock file in
// the lock folder or by its device lock, gives 5 and an error message that
// names the lock file and process.
int32_t CommOpen(int16_t port, const std::string& name, const std::string& settings, bool modify,
                 bool strict);
// Closes the port, giving the device back every setting it had before the
// open (modes, echo, output processing, VMIN/VTIME, CLOCAL, rates), and
// removes its lock file; counts the close in "cp". fast: skip draining.
// Returns 0 or a system error number.
int32_t CommClose(int16_t port, bool fast);
// Purges both queues; abort also cancels pending transfers.
int32_t CommFlush(int16_t port, bool abort);
// Reads what the port has received, at most kMaxReadChars characters (the
// rest waits for the next call). Returns the count, 0 when nothing waited,
// -1 on failure, including a device that went away.
int32_t CommRead(int16_t port, std::string* text, int32_t size = 0);
// Writes text in chunks of kWriteChunk characters. Returns 0 when all of it
// was written (also for an empty text or a port that is not open), -1 when
// any part could not be written.
int32_t CommWrite(int16_t port, std::string_view text);
// Waits up to `ms` for received data on an open port (returns at once when
// the port is not open). Does not pump.
void CommWaitForData(int16_t port, int ms);
// line 1 BREAK, 2 DTR, 3 RTS; state true sets, false clears. A device
// without modem lines fails (error record filled) and nothing else changes.
int32_t CommSetLine(int16_t port, int32_t line, bool state);
// The event mask (GetCommMask/SetCommMask): nonzero on success, 0 on failure.
int32_t CommGetMask(int16_t port, uint32_t* mask);
int32_t CommSetMask(int16_t port, uint32_t mask);
// The port's last failure: text = "Error (" code "): " function " - "
// message; returns the code (0 and that text with empty parts when the port
// never failed).
int32_t CommGetError(int16_t port, std::string* text);
const CommErrorRecord& CommLastError(int16_t port);

// What a slot holds, for the server's status and for tests.
int32_t CommHandle(int16_t port);  // kNoHandle, kInvalidHandle or the descriptor
bool CommIsOpen(int16_t port);
int32_t CommPortNumber(int16_t port);  // set at open, 0 after close

// Windows device name of "COM" n: "\\.\" in front on the NT family or above
// COM16, as CreateFile needs it.
std::string CommDeviceName(const std::string& name, bool nt_family);
// Device path for a name ("COM5", "\\.\COM5" or a path), "" when unknown.
std::string ResolveCommDevice(const std::string& name);

// Character conversion at the edges: code points above 255 cannot be sent
// and become '?' (false is returned when any did).
bool CommTextFromUtf16(std::u16string_view text, std::string* bytes);
std::u16string Utf16FromCommText(std::string_view bytes);

// Makes the devices that slots open; tests pass a recording subclass.
using SerialPortFactory = std::function<std::unique_ptr<platform::serial::SerialPort>()>;
void SetSerialPortFactory(SerialPortFactory factory);

}  // namespace commserver
