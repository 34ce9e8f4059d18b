// flphonesim: simulated phones on pseudo-terminals, registered as COM ports.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/device_change.h"
#include "tools/flphonesim/sim_port.h"

namespace {

// Self-pipe: OnSignal writes a byte to the write end, and port.Run is given the read end to learn
// that it should stop.
int g_stop_pipe[2] = {-1, -1};

// Only write() is called here, which is async-signal-safe; its result is deliberately ignored.
void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = write(g_stop_pipe[1], &c, 1);
}

void PrintHelp() {
  printf(
      "Usage: flphonesim [--profile NAME] [--com N] [--kind usb|bluetooth|irda|serial]\n"
      "                  [--delay MS] [--answers N] [--locked] [--transcript FILE]\n"
      "       flphonesim --list | --help\n"
      "\n"
      "Simulates a phone on a pseudo-terminal and registers it as COM port N in the\n"
      "session (FERNLINK_HOME), so that the comm server and port discovery find it.\n"
      "Prints 'READY COMn /dev/pts/N DEVICE' when the port is usable; removes the\n"
      "port again on exit (Ctrl+C or SIGTERM). A pseudo-terminal makes no kernel\n"
      "device event, so the port's arrival and removal are announced to the\n"
      "session's windows (message 537), as the system announces a plugged phone.\n"
      "\n"
      "  --profile NAME     the phone to simulate (default k800i; see --list)\n"
      "  --com N            COM number to take (default: the lowest free one)\n"
      "  --kind KIND        port kind to register as, instead of the profile's\n"
      "  --delay MS         wait MS milliseconds before each answer (default 0)\n"
      "  --answers N        commands answered before the phone goes quiet (flaky)\n"
      "  --locked           start with the keypad locked (AT+CLCK=\"CS\")\n"
      "  --transcript FILE  append every command received to FILE\n"
      "  --list             list the profiles\n");
}

void PrintList() {
  for (const phonesim::Profile& p : phonesim::AllProfiles()) {
    std::string rates;
    for (uint32_t r : p.rates) rates += (rates.empty() ? "" : ",") + std::to_string(r);
    printf("%-12s %-9s %-28s %s\n", p.name.c_str(), phonesim::KindName(p.kind).c_str(),
           rates.empty() ? "-" : rates.c_str(), p.description.c_str());
  }
}

// Accepts only a whole decimal number from 0 to 1000000: "12x" fails at *end, "" fails at end ==
// text, "-1" fails the range.
bool ParseInt(const char* text, int* out) {
  char* end = nullptr;
  const long v = strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > 1000000) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  phonesim::SimOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but is the last argument falls through to the unknown or
    // incomplete argument error.
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return 0;
    } else if (arg == "--list") {
      PrintList();
      return 0;
    } else if (arg == "--locked") {
      options.keypad_locked = true;
    } else if (arg == "--profile" && has_value) {
      options.profile = argv[++i];
    } else if (arg == "--transcript" && has_value) {
      options.transcript = argv[++i];
    } else if (arg == "--kind" && has_value) {
      if (!phonesim::ParseKind(argv[++i], &options.kind)) {
        fprintf(stderr, "flphonesim: unknown kind '%s' (usb, bluetooth, irda, serial)\n", argv[i]);
        return 2;
      }
      options.kind_given = true;
    } else if ((arg == "--com" || arg == "--delay" || arg == "--answers") && has_value) {
      int v = 0;
      // --com is further limited to 1..255; --delay and --answers take the full 0..1000000 range.
      if (!ParseInt(argv[++i], &v) || (arg == "--com" && (v < 1 || v > 255))) {
        fprintf(stderr, "flphonesim: bad number '%s' for %s\n", argv[i], arg.c_str());
        return 2;
      }
      (arg == "--com" ? options.com : arg == "--delay" ? options.delay_ms : options.answers) = v;
    } else {
      fprintf(stderr, "flphonesim: unknown or incomplete argument '%s' (see --help)\n",
              arg.c_str());
      return 2;
    }
  }
  // The pipe must exist before the handlers are installed, since OnSignal writes to it; O_CLOEXEC
  // keeps it from programs this process starts.
  if (pipe2(g_stop_pipe, O_CLOEXEC) != 0) {
    perror("flphonesim: pipe");
    return 1;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  // Ignoring SIGPIPE turns a write to a closed peer into an error return rather than ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  phonesim::SimPort port;
  std::string error;
  if (!port.Start(options, &error)) {
    fprintf(stderr, "flphonesim: %s\n", error.c_str());
    return 1;
  }
  // Announced once the port can be opened, so that a manager that probes it
  // at once finds the phone.
  const int com = port.com();
  platform::BroadcastDeviceChange(platform::kDeviceArrival, platform::PackPortBroadcast(com));
  // The ready line is flushed at once so a parent reading stdout through a pipe sees it without
  // waiting for buffering.
  printf("%s\n", port.ReadyLine().c_str());
  fflush(stdout);
  // Run blocks until it returns, for instance after a signal writes to the stop pipe; its result
  // becomes the exit status.
  const int rc = port.Run(g_stop_pipe[0]);
  // The port is stopped before the removal is broadcast, so windows that react to the message find
  // it gone.
  port.Stop();
  platform::BroadcastDeviceChange(platform::kDeviceRemoveComplete,
                                  platform::PackPortBroadcast(com));
  return rc;
}
