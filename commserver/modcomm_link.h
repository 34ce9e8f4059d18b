// The serial link the program uses: the modCOMM driver itself.
#pragma once

#include "commserver/serial_link.h"

namespace commx {

// Holds no state of its own; every call goes to modCOMM's per-port slots, so separate instances
// share the same open ports and error records.
class ModcommLink : public SerialLink {
 public:
  int Open(int port, const std::string& name, const std::string& settings, bool modify,
           bool strict) override;
  int Close(int port, bool fast) override;
  int Read(int port, std::string* text) override;
  int Write(int port, const std::string& text) override;
  int SetLine(int port, int line, bool state) override;
  int GetMask(int port, uint32_t* mask) override;
  int SetMask(int port, uint32_t mask) override;
  void WaitForData(int port, int ms) override;
  // Declared const because the error record it reads lives in modCOMM's slot, not in this object.
  std::string LastError(int port) const override;
};

}  // namespace commx
