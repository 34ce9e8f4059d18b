// ovBTPair: pairs a Bluetooth phone with BlueZ and gives it a COM port.
//   ovBTPair ADDRESS MODE HWND [--pin PIN] [--channel N] [--search S]
// Answers 1479 to window HWND: lParam the COM number, or a negative value.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "common/debug.h"
#include "common/ovcomm_protocol.h"
#include "platform/bluez/bluez_client.h"
#include "platform/bluez/rfcomm_binding.h"
#include "platform/window.h"
#include "tools/ovbtpair/pairing.h"

namespace {

// Every line goes both to stderr and to the debug output, with the program's prefix.
void Log(const std::string& line) {
  std::fprintf(stderr, "ovBTPair: %s\n", line.c_str());
  common::DebugOut("ovBTPair: " + line);
}

void PrintHelp() {
  std::printf(
      "Usage: ovBTPair ADDRESS MODE HWND [--pin PIN] [--channel N] [--search S]\n"
      "\n"
      "Pairs the phone at ADDRESS (12 hexadecimal digits, least significant byte\n"
      "first) with BlueZ, binds an rfcomm port to its serial-port or dial-up\n"
      "networking service and posts 1479 to window HWND with the port's COM number,\n"
      "or a negative value: -1 bad address, -2 no BlueZ, -3 phone not found,\n"
      "-4 pairing failed, -5 no serial service, -6 port not bound, -7 no COM number.\n"
      "\n"
      "  MODE         0, or 3 for a phone of the Nokia layer (paired the same way)\n"
      "  --pin PIN    the PIN for old phones that ask for one; without it, and on a\n"
      "               terminal, it is asked for when the phone wants one\n"
      "  --channel N  rfcomm channel of the phone's serial port (default: asked of\n"
      "               the phone's service list, else 1)\n"
      "  --search S   how long to search for a phone BlueZ does not know (default 10)\n"
      "\n"
      "FERNLINK_RFCOMM_SIM names a table of simulated phones' ports used instead of\n"
      "the kernel's rfcomm ports (tests).\n");
}

bool ParseNumber(const std::string& text, long long low, long long high, long long* out) {
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // strtoll must consume the whole text, so "10s" and "" are refused, as is any value outside
  // low..high.
  if (text.empty() || *end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Help is recognised only as the first argument, and it exits 0.
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    PrintHelp();
    return 0;
  }
  ovbtpair::PairOptions options;
  long long hwnd = 0;
  long long mode = 0;
  // ADDRESS is not checked here. MODE must be 0..255 and HWND 1..0x7FFFFFFF, and fewer than three
  // arguments fail.
  bool ok = argc >= 4 && ParseNumber(argv[2], 0, 255, &mode) &&
            ParseNumber(argv[3], 1, 0x7FFFFFFF, &hwnd);
  for (int i = 4; ok && i < argc; ++i) {
    const std::string arg = argv[i];
    long long channel = 0;
    if (arg == "--pin" && i + 1 < argc) {
      // The PIN is taken as given, whatever the text.
      options.pin = argv[++i];
    } else if (arg == "--search" && i + 1 < argc && ParseNumber(argv[i + 1], 0, 600, &channel)) {
      options.search_ms = channel * 1000;
      ++i;
    } else if (arg == "--channel" && i + 1 < argc && ParseNumber(argv[i + 1], 1, 30, &channel)) {
      options.channel = static_cast<int>(channel);
      ++i;
    } else {
      ok = false;
    }
  }
  // No answer is posted on a usage error; only the exit code 2 reports it.
  if (!ok) {
    Log("usage: ovBTPair ADDRESS MODE HWND [--pin PIN] [--channel N] [--search S] (ovBTPair "
        "--help)");
    return 2;
  }
  // The debug output starts only once the arguments are valid.
  common::InitDebug();
  options.address = argv[1];
  options.mode = static_cast<int32_t>(mode);
  bluez::Client client;
  // The prompt is installed only when no PIN was given and stdin is a terminal, so a run without a
  // terminal never waits for input.
  if (options.pin.empty() && isatty(STDIN_FILENO)) {
    client.SetPinPrompt([] {
      std::fprintf(stderr, "PIN for the phone: ");
      std::string pin;
      std::getline(std::cin, pin);
      return pin;
    });
  }
  const auto binding = bluez::MakeRfcommBinding();
  // A positive result is a COM number; a negative one is one of the codes -1 to -7 listed in the
  // help.
  const int32_t result = ovbtpair::PairPhone(options, client, *binding, Log);
  if (result > 0) Log("paired " + options.address + ": COM" + std::to_string(result));
  // A failed post exits 1, even after a successful pairing.
  if (!platform::PostMessage(static_cast<platform::HWND>(hwnd), ovcomm::WM_ovCommPairCfm, 0,
                             result)) {
    Log("the answer could not be posted to window " + std::string(argv[3]) +
        " (has the connection manager ended?)");
    return 1;
  }
  return result > 0 ? 0 : 1;
}
