// The port object's view of the serial driver: the calls of modCOMM by port
// number. The program uses the driver itself (ModcommLink); tests put a
// scripted phone behind the same calls.
#pragma once

#include <cstdint>
#include <string>

#include "commserver/modcomm.h"
#include "platform/serial_port.h"

namespace commx {

// Event-mask bits the port object sets after an open.
using platform::serial::kEvErr;
using platform::serial::kEvRlsd;
// Lines of SetLine.
using commserver::kLineBreak;
using commserver::kLineDtr;
using commserver::kLineRts;
// System error of a refused setting (ERROR_INVALID_PARAMETER).
using platform::serial::kErrorInvalidParameter;

class SerialLink {
 public:
  virtual ~SerialLink() = default;
  // 0, a system error number (87: settings refused) or -1.
  virtual int Open(int port, const std::string& name, const std::string& settings, bool modify,
                   bool strict) = 0;
  virtual int Close(int port, bool fast) = 0;
  // Bytes read (0 when nothing waits), -1 on failure; one character per byte.
  virtual int Read(int port, std::string* text) = 0;
  // 0 written, -1 nothing written.
  virtual int Write(int port, const std::string& text) = 0;
  virtual int SetLine(int port, int line, bool state) = 0;
  virtual int GetMask(int port, uint32_t* mask) = 0;
  virtual int SetMask(int port, uint32_t mask) = 0;
  // Waits up to `ms` for received data (a plain sleep is a correct, slower
  // implementation). Does not pump.
  virtual void WaitForData(int port, int ms) = 0;
  // What the port's last failed call was and why, for the log ("" when
  // unknown). Another port's failures never show here.
  virtual std::string LastError(int /*port*/) const { return ""; }
};

}  // namespace commx
