/*
 * Adapts modCOMM to the SerialLink interface. Each method narrows its int port to int16_t and
 * forwards to the matching commserver routine unchanged, so return codes, error records and
 * message pumping are exactly modCOMM's. Only LastError reshapes a result, turning the port's
 * error record into text.
 */
#include "commserver/modcomm_link.h"

#include "commserver/modcomm.h"

namespace commx {

namespace {
// Plain narrowing cast with no range check: a port number outside int16_t's range reaches modCOMM
// as some other port number.
int16_t Port(int port) { return static_cast<int16_t>(port); }
}  // namespace

int ModcommLink::Open(int port, const std::string& name, const std::string& settings, bool modify,
                      bool strict) {
  return commserver::CommOpen(Port(port), name, settings, modify, strict);
}
int ModcommLink::Close(int port, bool fast) { return commserver::CommClose(Port(port), fast); }
int ModcommLink::Read(int port, std::string* text) {
  // No size is passed, so CommRead's default of 0 applies.
  return commserver::CommRead(Port(port), text);
}
int ModcommLink::Write(int port, const std::string& text) {
  return commserver::CommWrite(Port(port), text);
}
int ModcommLink::SetLine(int port, int line, bool state) {
  return commserver::CommSetLine(Port(port), line, state);
}
int ModcommLink::GetMask(int port, uint32_t* mask) {
  return commserver::CommGetMask(Port(port), mask);
}
int ModcommLink::SetMask(int port, uint32_t mask) {
  return commserver::CommSetMask(Port(port), mask);
}
void ModcommLink::WaitForData(int port, int ms) { commserver::CommWaitForData(Port(port), ms); }
std::string ModcommLink::LastError(int port) const {
  std::string text;
  // CommGetError fills text even for a port that never failed ("Error (0):  - "), so the returned
  // code decides: 0 gives an empty string, anything else gives the formatted text.
  return commserver::CommGetError(Port(port), &text) == 0 ? std::string() : text;
}

}  // namespace commx
