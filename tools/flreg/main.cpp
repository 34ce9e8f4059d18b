// flreg: query and change the Fernlink registry from the command line.
#include <iostream>
#include <string>
#include <vector>

#include "tools/flreg/cli.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  flreg::Command command;
  std::string error;
  if (!flreg::ParseArgs(args, &command, &error)) {
    std::cerr << "flreg: " << error << "\nTry 'flreg --help'.\n";
    return flreg::kExitUsage;
  }
  return flreg::Run(command, std::cout, std::cerr);
}
