/*
 * Keeps one PortSlot per port number in a process-wide Module and maps the serial API routines
 * onto a platform SerialPort held in each slot. CommOpen creates the device, prepares queues,
 * time-outs and saved settings, then applies the settings text. CommRead, CommWrite, CommFlush and
 * the line and mask calls work on the open slot, and CommClose drains, restores and releases it.
 * Failures are stored in the slot's error record for CommGetError and CommLastError. Routines that
 * pump the event loop check the slot's device again afterwards, because handlers run by the pump
 * may close the port.
 */
#include "commserver/modcomm.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "common/debug.h"
#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "platform/event_loop.h"
#include "platform/hardware_keys.h"
#include "platform/unicode.h"

namespace commserver {
namespace {

namespace serial = platform::serial;

constexpr uint32_t kPurgeAll =
    serial::kPurgeRxClear | serial::kPurgeTxClear | serial::kPurgeRxAbort | serial::kPurgeTxAbort;
// One read asks for at most 0x20000 (131072) bytes, the same size given to the device queues.
constexpr uint32_t kReadCap = 0x20000;
constexpr int kWriteAttempts = 11;
constexpr const char* kComMapKey = platform::kComNameArbiterKey;
constexpr const char* kServerKey = ovcomm::kCommServerKey;
constexpr char kCommSettingsKey[] = "Software\\Orvale\\Comm\\Settings";

struct PortSlot {
  std::unique_ptr<serial::SerialPort> device;
  int32_t handle = kNoHandle;
  bool open = false;
  int32_t port_number = 0;
  serial::Dcb current;
  serial::Dcb saved;  // the settings found at open
  serial::CommTimeouts saved_timeouts;
  bool timeouts_saved = false;
  bool settings_saved = false;  // the device has settings of its own to get back
  CommErrorRecord error;
};

struct Module {
  // A deque: handlers nested in a pump may add slots while a routine still
  // holds a reference to its own.
  std::deque<PortSlot> slots;
  std::vector<int32_t> index_of_port;  // slot index + 1, 0 = none
  // Set by CommOpen and never cleared in this file, so from the first open on every CommRead pumps
  // before reading.
  bool pump_before_read = false;
  SerialPortFactory factory;
};

Module& M() {
  static Module m;
  return m;
}

// Creates the slot on first use, so any routine called with a new port number gets an empty slot
// rather than failing.
PortSlot& Slot(int16_t port) { return M().slots[static_cast<size_t>(GetPortIndex(port))]; }

void Pump() { platform::Pump(); }

void RecordError(PortSlot& s, int32_t code, const std::string& function,
                 const std::string& extra = {}) {
  CommErrorRecord& e = s.error;
  e.code = code;
  e.function = function;
  // The message is the system text for the code with any extra text appended, and it overwrites
  // the earlier record.
  e.message = serial::WinErrorMessage(code) + extra;
}

std::string ErrorFlags(PortSlot& s) {
  uint32_t flags = 0;
  if (s.device) s.device->ClearError(&flags, nullptr);
  char buf[16];
  // Flags come from clearing the device's error state and are shown in hex, e.g. 0x12 gives "
  // COMM Error Flags = 12".
  snprintf(buf, sizeof buf, "%X", flags);
  return std::string("  COMM Error Flags = ") + buf;
}

// The counter "cp" is kept as decimal text; anything else counts as 0.
int64_t ReadCounter(const char* key) {
  return std::strtoll(common::ReadRegValue(common::kHkeyCurrentUser, key, "cp").c_str(), nullptr,
                      10);
}

void WriteCounter(const char* key, int64_t value) {
  common::WriteRegValue(common::kHkeyCurrentUser, key, "cp", std::to_string(value), common::kRegSz);
}

std::unique_ptr<serial::SerialPort> NewDevice() {
  if (M().factory) return M().factory();
  return std::make_unique<serial::SerialPort>();
}

// Steps after the device is open: queues, purge, time-outs, settings found.
int32_t PrepareOpenedDevice(PortSlot& s) {
  serial::SerialPort& d = *s.device;
  // The comma operator records the error and returns its code.
  if (int32_t r = d.Setup(0x20000, 0x20000)) return RecordError(s, r, "CommOpen (SetupComm)"), r;
  if (int32_t r = d.Purge(kPurgeAll)) return RecordError(s, r, "CommOpen (PurgeComm)"), r;
  serial::CommTimeouts found;
  // If the time-outs cannot be read, they are not set, and the failure is recorded under the
  // SetCommTimeouts label.
  int32_t r = d.GetTimeouts(&found);
  if (r == 0) {
    s.saved_timeouts = found;
    s.timeouts_saved = true;
    r = d.SetTimeouts(serial::CommTimeouts{20, 10, 1000, 10, 100});
  }
  if (r) return RecordError(s, r, "CommOpen (SetCommTimeouts)"), r;
  if ((r = d.GetState(&s.saved))) return RecordError(s, r, "CommOpen (GetCommState)"), r;
  // From here the saved settings are restored on close. current starts as a copy that
  // ApplySettings modifies.
  s.settings_saved = true;
  s.current = s.saved;
  return 0;
}

int32_t ApplySettings(PortSlot& s, const std::string& settings, bool strict) {
  // BuildCommDcb works on a copy, so a settings text it rejects leaves current untouched.
  serial::Dcb next = s.current;
  if (int32_t r = serial::BuildCommDcb(settings, &next)) {
    RecordError(s, r, "CommOpen (BuildCommDCB)");
    return r;
  }
  next.xon_lim = 2048;
  next.xoff_lim = 2048;
  next.xon_char = 0xFF;
  next.xoff_char = 0xFF;
  // current takes the new values even when SetState then fails. Without strict, that failure is
  // recorded but 0 is returned.
  s.current = next;
  if (int32_t r = s.device->SetState(s.current)) {
    RecordError(s, r, "CommOpen (SetCommState)");
    if (strict) return r;
  }
  return 0;
}

int32_t OpenDevice(int16_t port, PortSlot& s, const std::string& name) {
  const std::string path = ResolveCommDevice(CommDeviceName(name, true));
  if (s.handle != kNoHandle && s.handle != kInvalidHandle && s.device) s.device->Close();
  s.device = NewDevice();
  // An unmapped name gives an empty path and a file-not-found result, without any open attempt.
  const int32_t r = path.empty() ? serial::kErrorFileNotFound : s.device->Open(path);
  const std::string note = s.device->open_note();
  Pump();
  if (r != 0) {
    s.device.reset();
    s.handle = kInvalidHandle;
    s.open = false;
    // The device's note is appended as " note." only when it is non-empty.
    RecordError(s, r, "CommOpen (CreateFile)", note.empty() ? note : " " + note + ".");
    common::DebugOut("CommOpen " + name + ": " + s.error.message);
    return r;
  }
  if (!note.empty()) common::DebugOut("CommOpen " + name + ": " + note);
  // A handler run by the pump may have closed the port again.
  if (!s.device) return -1;
  s.handle = s.device->fd();
  s.open = true;
  s.port_number = port;
  return 0;
}

}  // namespace

void SetSerialPortFactory(SerialPortFactory factory) { M().factory = std::move(factory); }

int32_t GetPortIndex(int16_t port) {
  Module& m = M();
  // Negative port numbers share the slot of port 0. For port 5 in a fresh module, the table grows
  // to six entries, a slot is appended, entry 5 becomes 1 and index 0 is returned.
  const size_t p = port < 0 ? 0 : static_cast<size_t>(port);
  if (p >= m.index_of_port.size()) m.index_of_port.resize(p + 1, 0);
  if (m.index_of_port[p] > 0) return m.index_of_port[p] - 1;
  m.slots.emplace_back();
  m.index_of_port[p] = static_cast<int32_t>(m.slots.size());
  return m.index_of_port[p] - 1;
}

int32_t CommOpen(int16_t port, const std::string& name, const std::string& settings, bool modify,
                 bool strict) {
  M().pump_before_read = true;
  int32_t result = 0;
  {
    PortSlot* s = &Slot(port);
    // Without modify, an open port is closed and reopened. With modify, only the settings are
    // applied to it.
    if (s->open && !modify) {
      CommClose(port, false);
      s = &Slot(port);
    }
    if (!s->open) {
      s->port_number = port;
      result = OpenDevice(port, *s, name);
      if (result == 0) result = PrepareOpenedDevice(*s);
    }
    if (result == 0 && !s->device) result = -1;
    if (result == 0) result = ApplySettings(*s, settings, strict);
  }
  // Purge whatever the outcome, but a device that never opened has nothing
  // to purge, and its failure must stay in the error record.
  if (Slot(port).device) CommFlush(port, true);
  return result;
}

int32_t CommClose(int16_t port, bool fast) {
  PortSlot& s = Slot(port);
  // The port number is cleared first, so CommPortNumber reports 0 even after a failed close.
  s.port_number = 0;
  if (!s.open || !s.device) {
    s.open = false;
    s.handle = kNoHandle;
    s.device.reset();
    return 0;
  }
  // Handlers run by the pumps below may close this port themselves; then
  // there is nothing left to do here.
  if (!fast) {
    std::string discard;
    CommRead(port, &discard);
    if (!s.device) return 0;
    // When the full purge fails, a clear without abort is tried. Only if both fail is there a
    // pause and one more full purge.
    if (s.device->Purge(kPurgeAll) != 0 &&
        s.device->Purge(serial::kPurgeRxClear | serial::kPurgeTxClear) != 0) {
      Pump();
      platform::Sleep(50);
      if (!s.device) return 0;
      s.device->Purge(kPurgeAll);
    }
  }
  const int64_t count = ReadCounter(kServerKey);
  // The server key's "cp" counter is raised by one, and after closing the settings key gets the
  // old value. With "41" stored, the server key gets 42 and the settings key 41.
  WriteCounter(kServerKey, count + 1);
  if (s.timeouts_saved) {
    platform::Sleep(10);
    s.device->SetTimeouts(serial::CommTimeouts{});
  }
  if (s.settings_saved) {
    s.device->RestoreState();
    s.settings_saved = false;
  }
  Pump();
  if (!s.device) return 0;
  s.timeouts_saved = false;
  s.device->Purge(kPurgeAll);
  const int32_t closed = s.device->Close();
  Pump();
  WriteCounter(kCommSettingsKey, count);
  // A failed close leaves the slot marked open, with its device and handle, and returns the system
  // code.
  if (closed != 0) {
    RecordError(s, closed, "CommClose (CloseHandle)");
    return closed;
  }
  s.open = false;
  s.handle = kNoHandle;
  s.device.reset();
  return 0;
}

int32_t CommFlush(int16_t port, bool abort) {
  PortSlot& s = Slot(port);
  if (!s.device) {
    RecordError(s, serial::kErrorInvalidHandle, "CommFlush (PurgeComm)");
    return serial::kErrorInvalidHandle;
  }
  uint32_t flags = serial::kPurgeRxClear | serial::kPurgeTxClear;
  if (abort) flags |= serial::kPurgeRxAbort | serial::kPurgeTxAbort;
  if (s.device->Purge(flags) == 0) return 0;
  platform::Sleep(20);
  PortSlot& again = Slot(port);
  if (!again.device) return serial::kErrorInvalidHandle;
  if (int32_t r = again.device->Purge(flags)) {
    RecordError(again, r, "CommFlush (PurgeComm)");
    return r;
  }
  // After a successful retry without abort, a full purge including the aborts follows.
  if (!abort) again.device->Purge(kPurgeAll);
  return 0;
}

int32_t CommRead(int16_t port, std::string* text, int32_t) {
  text->clear();
  if (M().pump_before_read) Pump();
  PortSlot& s = Slot(port);
  if (!s.device) {
    RecordError(s, serial::kErrorInvalidHandle, "CommRead (ClearCommError)");
    return -1;
  }
  // Three rounds at most, as the device may deliver more while we read;
  // never more than one read's worth of text, the rest stays queued.
  for (int round = 0; round < 3 && text->size() < kMaxReadChars; ++round) {
    uint32_t flags = 0;
    serial::CommStatus status;
    if (int32_t r = s.device->ClearError(&flags, &status)) {
      if (round > 0) break;  // deliver what was read; the next call reports it
      RecordError(s, r, "CommRead (ClearCommError)");
      return -1;
    }
    size_t want = status.in_queue;
    if (want == 0) break;
    if (want > kReadCap) want = kReadCap;
    // want is capped twice, by kReadCap and by the room left under kMaxReadChars. With 300000
    // bytes queued, the first cap gives 131072.
    if (want > kMaxReadChars - text->size()) want = kMaxReadChars - text->size();
    const size_t before = text->size();
    text->resize(before + want);
    size_t got = 0;
    const int32_t r = s.device->Read(text->data() + before, want, &got);
    // The text is shrunk to the bytes actually read, so a short read leaves no padding.
    text->resize(before + got);
    if (r != 0) {
      if (round > 0) break;
      RecordError(s, r, "CommRead (ReadFile)", ErrorFlags(s));
      text->clear();
      return -1;
    }
  }
  return static_cast<int32_t>(text->size());
}

int32_t CommWrite(int16_t port, std::string_view text) {
  PortSlot* s = &Slot(port);
  // An empty text, a missing device or an unusable handle returns 0, with nothing written or
  // recorded.
  if (text.empty() || !s->device || s->handle == kNoHandle || s->handle == kInvalidHandle) return 0;
  bool all_written = true;
  bool last_ok = false;
  // The chunk count rounds up: 10 bytes with a chunk size of 4 gives 3 chunks of 4, 4 and 2 bytes.
  const size_t chunks = (text.size() + kWriteChunk - 1) / kWriteChunk;
  for (size_t c = 0; c < chunks; ++c) {
    const std::string_view chunk = text.substr(c * kWriteChunk, kWriteChunk);
    size_t done = 0;
    int32_t err = 0;
    for (int attempt = 0; attempt < kWriteAttempts && done < chunk.size(); ++attempt) {
      // Each retry waits 10 ms and pumps, then fetches the slot again, since a handler may have
      // closed the port.
      if (attempt > 0) {
        platform::Sleep(10);
        Pump();
        s = &Slot(port);
        if (!s->device) {
          err = serial::kErrorInvalidHandle;
          break;
        }
      }
      size_t written = 0;
      err = s->device->Write(chunk.data() + done, chunk.size() - done, &written);
      // Partial writes add up, so each retry sends only the rest of the chunk.
      done += written;
      if (err != 0) break;
    }
    last_ok = err == 0 && done == chunk.size();
    if (!last_ok) {
      all_written = false;
      common::DebugOut("com wr err:", static_cast<int32_t>(c + 1));
      // A chunk that used up its attempts without an error code is recorded as a time-out. Later
      // chunks are still written.
      if (err == 0) err = serial::kErrorTimeout;
      RecordError(*s, err, "CommWrite (WriteFile)", s->device ? ErrorFlags(*s) : std::string());
    }
  }
  // Only the last chunk's success decides whether the pumps run, while the return value covers all
  // chunks.
  if (last_ok) {
    for (int i = 0; i < 5; ++i) Pump();
  }
  return all_written ? 0 : -1;
}

void CommWaitForData(int16_t port, int ms) {
  PortSlot& s = Slot(port);
  if (s.device && s.open) s.device->WaitReadable(ms);
}

int32_t CommSetLine(int16_t port, int32_t line, bool state) {
  PortSlot& s = Slot(port);
  // A slot whose handle is kInvalidHandle returns 0 with nothing done. Other failures return a
  // system code.
  if (s.handle == kInvalidHandle) return 0;
  uint32_t function = 0;
  switch (line) {
    case kLineBreak:
      function = state ? serial::kSetBreak : serial::kClrBreak;
      break;
    case kLineDtr:
      function = state ? serial::kSetDtr : serial::kClrDtr;
      break;
    case kLineRts:
      function = state ? serial::kSetRts : serial::kClrRts;
      break;
    default:
      RecordError(s, serial::kErrorInvalidParameter, "CommSetLine (EscapeCommFunction)");
      return serial::kErrorInvalidParameter;
  }
  const int32_t r = s.device ? s.device->Escape(function) : serial::kErrorInvalidHandle;
  if (r != 0) RecordError(s, r, "CommSetLine (EscapeCommFunction)");
  return r;
}

int32_t CommGetMask(int16_t port, uint32_t* mask) {
  PortSlot& s = Slot(port);
  const int32_t r = s.device ? s.device->GetMask(mask) : serial::kErrorInvalidHandle;
  if (r != 0) RecordError(s, r, "GetCommMask");
  // Unlike the other routines, both mask calls return 1 on success and 0 on failure.
  return r == 0 ? 1 : 0;
}

int32_t CommSetMask(int16_t port, uint32_t mask) {
  PortSlot& s = Slot(port);
  const int32_t r = s.device ? s.device->SetMask(mask) : serial::kErrorInvalidHandle;
  if (r != 0) RecordError(s, r, "SetCommMask");
  return r == 0 ? 1 : 0;
}

const CommErrorRecord& CommLastError(int16_t port) { return Slot(port).error; }

int32_t CommGetError(int16_t port, std::string* text) {
  const CommErrorRecord& e = CommLastError(port);
  *text = "Error (" + std::to_string(e.code) + "): " + e.function + " - " + e.message;
  return e.code;
}

int32_t CommHandle(int16_t port) { return Slot(port).handle; }
bool CommIsOpen(int16_t port) { return Slot(port).open; }
int32_t CommPortNumber(int16_t port) { return Slot(port).port_number; }

std::string CommDeviceName(const std::string& name, bool nt_family) {
  static const std::string kPrefix = "\\\\.\\";
  if (name.compare(0, kPrefix.size(), kPrefix) == 0) return name;
  int number = 0;
  // Only names that start with C or c and are longer than three characters get a number, read from
  // the fourth character on, so "COM17" gives 17.
  if (name.size() > 3 && (name[0] == 'C' || name[0] == 'c')) {
    number = std::atoi(name.c_str() + 3);
  }
  // Without nt_family, "COM3" stays as it is and "COM17" becomes \\.\COM17.
  return (nt_family || number > 16) ? kPrefix + name : name;
}

std::string ResolveCommDevice(const std::string& name) {
  std::string com = name;
  static const std::string kPrefix = "\\\\.\\";
  if (com.compare(0, kPrefix.size(), kPrefix) == 0) com = com.substr(kPrefix.size());
  // A path starting with / is used as it is. Any other name must parse as a COM name, or the
  // result is empty.
  if (!com.empty() && com[0] == '/') return com;
  const std::optional<int32_t> number = ovcomm::ParseComName(com);
  if (!number) return "";
  // The device path is read from the local-machine key, under the value named after the COM
  // number, and passed through StripAtNull.
  return common::StripAtNull(
      common::ReadRegValue(common::kHkeyLocalMachine, kComMapKey, ovcomm::ComName(*number)));
}

bool CommTextFromUtf16(std::u16string_view text, std::string* bytes) {
  return platform::Utf16ToBytes(text, bytes);
}

std::u16string Utf16FromCommText(std::string_view bytes) { return platform::BytesToUtf16(bytes); }

}  // namespace commserver
