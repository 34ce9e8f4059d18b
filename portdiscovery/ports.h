// The module Ports: the machine's serial ports read from the registry's
// hardware keys, the ports never to probe, and the kind of each port.
//
// `PortNumbers` and `PortKinds` are index-parallel arrays (index 0 first);
// an entry that holds no port is 0. A kind entry holds the KindBits of an
// ovcomm::PortKind (0 = nothing known yet). "Upper bound" below is size - 1.
//
// All reads are of HKEY_LOCAL_MACHINE through registry access; every walk
// is bounded. Nothing throws and nothing reports an error: a missing key
// reads as empty and the routine goes on. State (the process's global
// arrays and PortsCache) belongs to the one thread of the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/ovcomm_protocol.h"

namespace portdiscovery {

using PortArray = std::vector<int32_t>;

struct PortsCache {
  float LastDeviceScan = 0;  // seconds since midnight of the last full device-name scan; 0 = never
  std::string DeviceList;    // ";"-joined port texts found by that scan, starting with ";"
  float LastPortsRead = 0;   // when IsBluetoothComPort last re-read the port list
  int32_t LastIrIndex = 0;   // enumeration index of the infrared port found last
};

// Per-process state of the module.
struct PortsState {
  PortArray PortNumbers;
  PortArray PortKinds;
  PortsCache Cache;
  float LastKindRefresh = 0;  // GetAllSerialPorts' last refresh of the kinds
  // The user's ports never to probe, items joined by ";" (set by the manager).
  std::string IgnoredPorts;
  // Seconds since midnight; the program's clock unless replaced.
  std::function<float()> Clock;
};

// The process's state. ResetPortsState empties it (keeping nothing).
PortsState& GlobalPorts();
void ResetPortsState();

// --- enumeration and exclusion ----------------------------------------------

// Fills the arrays from SERIALCOMM in registry order: kinds 0, or 8 for a
// Bluetooth modem. Arrays keep at least 26 entries unless more than 21
// ports were found.
void GetSerialCommPorts(PortArray& PortNumbers, PortArray& PortKinds, bool includeBluetooth,
                        bool includeAll);
// 1 = the port (a SERIALCOMM value name, or a port text such as COM5 or 5)
// may be probed, 0 = never probe it.
int32_t CheckIfComPortAllowed(const std::string& text);
// Port number of a text (COM12 and 12 give 12, "Bluetooth" 0); a text
// without number asks for the infrared port; -2 when none is found (0 for
// "USB"). usbMode 3 searches USB modems for the text "USB".
int32_t GetComPortFromString(const std::string& text, std::string& search1, std::string& search2,
                             int32_t usbMode = 0, int32_t reserved = 0, int32_t startValue = 0,
                             int32_t skipCount = 0);
// SERIALCOMM value name of a port such as COM3, or an empty text.
std::string GetComPortDevice(const std::string& port);
// Ports of one kind (the KindBits of one PortKind) that the manager's scan probes, as
// "COM3;COM4;". Mask 1 lists the plain ports: those whose kind is still 0
// once the infrared check has run. Refreshes the kinds at most every 10 s.
std::string GetAllSerialPorts(int32_t mask);

// --- classification ----------------------------------------------------------

// Marks Bluetooth ports (8); answers the upper bound of PortKinds.
int32_t CheckNumBtComPorts(PortArray& PortNumbers, PortArray& PortKinds);
// Marks USB ports (4); answers 0.
int32_t CheckUSBComPorts(PortArray& PortNumbers, PortArray& PortKinds);
// Marks the ports of the Widcomm Bluetooth stack (8); true when one was marked.
bool AddBtDevices(PortArray& PortNumbers, PortArray& PortKinds);
// "per Irda" for an infrared port, otherwise an empty text.
std::string GetComPortType(const std::string& port);
bool IsBluetoothComPort(const std::string& port);
// Port number of the infrared port, or -1.
int32_t GetIrComPort(std::string& search1, const std::string& search2, bool returnInstance,
                     int32_t skipCount);
int32_t GetNumIrPorts(std::string& key);
// "DriverDesc" of the modem attached to a port such as COM4, or an empty text.
std::string GetModemDriverDesc(const std::string& port);

}  // namespace portdiscovery
