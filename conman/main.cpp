// ovConMan: the connection manager. Usage: ovConMan [show|exit|quit]
#include <cstdio>
#include <cstring>
#include <string>

#include "conman/conman_main.h"
#ifdef FL_CONMAN_QT
#include "conman/qt/phones_view.h"
#endif

namespace {

void PrintUsage() {
  std::printf(
      "Usage: ovConMan [show | exit | quit]\n"
      "The Fernlink connection manager: finds the phones on the machine's serial,\n"
      "USB, infrared and Bluetooth ports, keeps them in one table, follows plug and\n"
      "unplug, and opens ports for the programs attached to it. One manager runs per\n"
      "session; it ends by itself about 10 s after no window of its own is shown and\n"
      "no client program is attached.\n\n"
      "  show        show the phones window (of the running manager, if one runs)\n"
      "  exit, quit  ask the running manager to end\n\n"
      "A second start with any other command line ends at once without effect.\n"
      "SIGTERM, SIGINT and SIGHUP end it as 'exit' does. Settings: flreg query\n"
      "'HKCU\\Software\\Orvale\\CommServer'. State: $FERNLINK_HOME.\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Help is recognised only as the first argument, and anything after it is ignored.
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintUsage();
    return 0;
  }
  std::string line;
  // The arguments are joined with single blanks, so "show now" reaches ParseStartCommand as one
  // line and yields kOther rather than kShow.
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
#ifdef FL_CONMAN_QT
  // Set before ConManMain, so the attacher is present when the manager is built and is called
  // before Load.
  conman::SetPhonesViewAttacher(conman_qt::AttachPhonesView);
#endif
  // Its return is the exit code: 0 after a hand-over too, and 1 when the session folders, the lock
  // or the hidden window cannot be set up.
  return conman::ConManMain(line);
}
