// The connection manager's once-a-second port refresh: GetSerialCommPorts,
// CheckNumBtComPorts and CheckUSBComPorts over 32 ports in SERIALCOMM
// (serial, USB, Bluetooth and infrared ones, with their USB device keys).
// Target: at most 2 ms per refresh.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "common/regedit.h"
#include "platform/com_name.h"
#include "platform/hardware_keys.h"
#include "platform/registry.h"
#include "platform/session.h"
#include "portdiscovery/ports.h"
#include "tests/support/temp_home.h"

namespace {

constexpr int kPorts = 32;

// Writes one SERIALCOMM value for each of the 32 ports, naming the port with ComName(i + 1) and
// cycling the device name by i % 4 through serial, USB serial, Bluetooth modem and VCP; for
// example, i = 5 gives "\Device\USBSER001".
void FillRegistry() {
  const auto hklm = common::kHkeyLocalMachine;
  const std::string serialcomm = platform::kSerialCommKey;
  for (int i = 0; i < kPorts; ++i) {
    const std::string port = platform::ComName(i + 1);
    char name[64];
    switch (i % 4) {
      case 0:
        snprintf(name, sizeof name, "\\Device\\Serial%d", i / 4);
        break;
      case 1:
        snprintf(name, sizeof name, "\\Device\\USBSER%03X", i / 4);
        break;
      case 2:
        snprintf(name, sizeof name, "\\Device\\BthModem%d", i / 4);
        break;
      default:
        snprintf(name, sizeof name, "\\Device\\VCP%d", i / 4);
        break;
    }
    common::WriteRegValue(hklm, serialcomm, name, port);
    // Only the USB serial and VCP ports (i % 4 of 1 or 3, 16 of the 32) get a USB device key with
    // a FriendlyName and a PortName. The "S<i>" suffix keeps each device key apart.
    if (i % 4 == 1 || i % 4 == 3) {
      const std::string key =
          std::string(platform::kEnumUsbKey) + "\\VID_0403&PID_6001\\S" + std::to_string(i);
      common::WriteRegValue(hklm, key, "FriendlyName", "USB Serial Port (" + port + ")");
      common::WriteRegValue(hklm, key + "\\Device Parameters", "PortName", port);
    }
  }
}

void BM_PortRefresh32(benchmark::State& state) {
  fltest::TempHome home;
  FillRegistry();
  // The same two arrays are reused by every refresh and passed through the three calls in this
  // order.
  portdiscovery::PortArray numbers, kinds;
  for (auto _ : state) {
    portdiscovery::GetSerialCommPorts(numbers, kinds, true, true);
    portdiscovery::CheckNumBtComPorts(numbers, kinds);
    portdiscovery::CheckUSBComPorts(numbers, kinds);
    benchmark::DoNotOptimize(kinds.data());
  }
  // Checks only the outcome of the last refresh: it must list all 32 ports and hold 4 and 8 at
  // indices 1 and 2.
  if (numbers.size() != kPorts || kinds[1] != 4 || kinds[2] != 8) {
    state.SkipWithError("refresh gave wrong kinds");
  }
}
// Reported in microseconds; the target is 2 ms per refresh.
BENCHMARK(BM_PortRefresh32)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
