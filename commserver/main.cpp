// ovCommX: the comm server. Usage: ovCommX [caller-window [COMn count]...]
#include <string>

#include "commserver/commx_main.h"

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return commx::CommXMain(line);
}
