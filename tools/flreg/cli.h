// flreg's command line: parsing (pure) and running a parsed command.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/flreg/key_name.h"

namespace flreg {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // missing key or value, store or file failure
constexpr int kExitUsage = 2;   // the command line itself is wrong

struct Command {
  enum Verb { kHelp, kQuery, kAdd, kDelete, kExport, kImport } verb = kHelp;
  KeyName key;
  bool has_value = false;
  std::string value_name;
  std::string data;  // add: the stored bytes, already converted for `type`
  uint32_t type = 1;
  std::string file;  // import
};

std::string Usage();

// Parses the arguments after the program name. False with a message for a
// wrong command line.
bool ParseArgs(const std::vector<std::string>& args, Command* command, std::string* error);

// The type of a --type argument: a number, or REG_SZ, REG_EXPAND_SZ,
// REG_BINARY, REG_DWORD, REG_MULTI_SZ (also without "REG_", any case).
bool ParseType(const std::string& text, uint32_t* type);

// The stored bytes for add's DATA: text for 1 and 2; for 4 a decimal or
// 0x-hex number that fits 32 bits; for 7 items separated by the two
// characters \0; for any other type hex bytes ("01,ff" or "01ff").
bool DataForType(uint32_t type, const std::string& text, std::string* bytes, std::string* error);

// Runs the command against the registry store; the exit status. Output that
// does not reach `out` whole (a full disk, a closed pipe) fails the command
// with a message on `err`. An import changes the store all or not at all.
int Run(const Command& command, std::ostream& out, std::ostream& err);

}  // namespace flreg
