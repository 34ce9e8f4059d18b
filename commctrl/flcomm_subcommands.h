// The subcommands of flcomm, one line each: its name and the summary that
// --help shows. Subcommand <name> is implemented in flcomm_<name>.cpp as
//   int flcomm::Run_<name>(const std::vector<std::string>& args);
// (args are the words after the subcommand's name; the result is the exit
// code) and prints its own usage for "--help".
#pragma once

#include <string>
#include <vector>

#define FLCOMM_SUBCOMMANDS(X)                                                    \
  X(ports, "list the serial ports that discovery sees: COMn, kind, device name") \
  X(probe, "find the phone on a port and print its connect string")              \
  X(send, "send AT commands to the phone on a port and print its answers")       \
  X(bridge, "give a program a pseudo-terminal that shares the phone's port")     \
  X(list, "print the connection manager's phone table")                          \
  X(watch, "print what the connection manager reports, as it arrives")           \
  X(show, "have the connection manager show its phones window")                  \
  X(quit, "end the running connection manager")

namespace flcomm {

#define FLCOMM_DECLARE(name, summary) int Run_##name(const std::vector<std::string>& args);
FLCOMM_SUBCOMMANDS(FLCOMM_DECLARE)
#undef FLCOMM_DECLARE

}  // namespace flcomm
