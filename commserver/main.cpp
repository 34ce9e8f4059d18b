// ovCommX: the comm server. Usage: ovCommX [caller-window [COMn count]...]
#include <cstdio>
#include <cstring>
#include <string>

#include "commserver/commx_main.h"
#ifdef FL_STATUS_WINDOWS
#include "commserver/qt/status_window_view.h"
#endif

namespace {

void PrintUsage() {
  std::printf(
      "Usage: ovCommX [CALLER-WINDOW [COMn SCAN-COUNT]...]\n"
      "       ovCommX 1\n"
      "The Fernlink comm server: owns serial ports for other programs, finds the\n"
      "baud rate at which a phone answers, identifies it and runs the AT commands\n"
      "that client windows post to it. It is started by the connection manager or\n"
      "by flcomm; a person rarely starts it by hand.\n\n"
      "  CALLER-WINDOW   window handle (decimal) told of the server's start (message\n"
      "                  1364) and of every phone found or lost\n"
      "  COMn SCAN-COUNT a port to open at start, and how many connection checks to\n"
      "                  run on it (0: none until asked)\n"
      "  1               stay up without a caller until asked to quit\n\n"
      "The server ends by itself once no port is busy and neither its caller nor\n"
      "any attached client window is alive. SIGTERM, SIGINT and SIGHUP end it at\n"
      "once, with its ports closed and their settings restored. Settings: flreg query\n"
      "'HKCU\\Software\\Orvale\\CommServer'. State: $FERNLINK_HOME.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintUsage();
    return 0;
  }
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
#ifdef FL_STATUS_WINDOWS
  // Drawn when shown and a display answers; headless otherwise.
  commx::UseStatusWindowViews("ovCommX");
#endif
  return commx::CommXMain(line);
}
