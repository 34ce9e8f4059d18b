// ovBT: the connection manager's Bluetooth search helper on BlueZ.
//   ovBT scan1            search; devices as dev0.. under the BT key
//   ovBT unpair ADDRESS HWND   forget the device; answers 1481 to HWND
#include <signal.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/debug.h"
#include "common/ovcomm_protocol.h"
#include "platform/bluez/bluez_client.h"
#include "platform/bluez/rfcomm_binding.h"
#include "platform/window.h"
#include "tools/ovbt/bt_search.h"

namespace {

// Only the signal handler writes this flag; RunSearch polls it through the stop callback.
volatile sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// Every line goes both to stderr and to the debug output, with the program's prefix.
void Log(const std::string& line) {
  std::fprintf(stderr, "ovBT: %s\n", line.c_str());
  common::DebugOut("ovBT: " + line);
}

void PrintHelp() {
  std::printf(
      "Usage: ovBT scanN\n"
      "       ovBT unpair ADDRESS HWND\n"
      "\n"
      "The connection manager's Bluetooth search helper (BlueZ on the system bus).\n"
      "\n"
      "  scanN    search with the first powered adapter: writes 'scan' (1 started,\n"
      "           -2 no BlueZ, -3 no adapter, -4 discovery refused) and then the\n"
      "           devices as dev0..dev99 under Software\\Orvale\\CommServer\\BT, every\n"
      "           second, until 'end' is 1 there or the program is terminated;\n"
      "           stops the discovery it started. N is the manager's mode.\n"
      "  unpair   removes the pairing of ADDRESS (12 hexadecimal digits, least\n"
      "           significant byte first) and its rfcomm port, then posts 1481 to\n"
      "           window HWND with 0 on success.\n"
      "\n"
      "FERNLINK_RFCOMM_SIM names a table of simulated phones' ports used instead of\n"
      "the kernel's rfcomm ports (tests).\n");
}

bool ParseHandle(const char* text, platform::HWND* out) {
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  // The whole text must be a decimal number from 1 to 0x7FFFFFFF, so "12x", "0" and "" are
  // refused.
  if (end == text || *end != '\0' || v <= 0 || v > 0x7FFFFFFF) return false;
  *out = static_cast<platform::HWND>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  // With no arguments the help is printed and the exit code is 2, a usage error; --help and -h
  // exit 0.
  if (command.empty() || command == "--help" || command == "-h") {
    PrintHelp();
    return command.empty() ? 2 : 0;
  }
  // The debug output and the BlueZ client are set up only after the help check.
  common::InitDebug();
  bluez::Client client;
  const auto binding = bluez::MakeRfcommBinding();

  if (command == "unpair") {
    platform::HWND hwnd = 0;
    if (argc != 4 || !ParseHandle(argv[3], &hwnd)) {
      Log("usage: ovBT unpair ADDRESS HWND");
      return 2;
    }
    const int32_t result = ovbt::Unpair(argv[2], client, *binding, Log);
    // The unpair result is sent as the lParam of WM_ovCommUnpairCfm: 0, -1, -2 or -4.
    if (!platform::PostMessage(hwnd, ovcomm::WM_ovCommUnpairCfm, 0, result)) {
      Log("the answer could not be posted to window " + std::string(argv[3]) +
          " (has the connection manager ended?)");
      return 1;
    }
    return result == 0 ? 0 : 1;
  }

  // This is a prefix match. "scan" followed only by digits, or by nothing, is accepted; "scanX"
  // exits 2.
  if (command.rfind("scan", 0) == 0) {
    const std::string mode = command.substr(4);
    for (char c : mode) {
      if (!std::isdigit(static_cast<unsigned char>(c))) {
        Log("unknown command " + command + " (ovBT --help)");
        return 2;
      }
    }
    // The handlers only set g_stop, so SIGTERM or SIGINT ends the loop normally and RunSearch
    // stops the discovery it started before the program exits.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    ovbt::SearchOptions options;
    options.command = "scan";
    const ovbt::ScanResult result = ovbt::RunSearch(
        options, client, *binding, [] { return g_stop != 0; }, Log);
    // A started search exits 0. Results -2, -3 and -4 exit 1, even though a refused discovery
    // still listed devices.
    return static_cast<int32_t>(result) < -1 ? 1 : 0;
  }

  Log("unknown command " + command + " (ovBT --help)");
  return 2;
}
