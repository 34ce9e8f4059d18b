// What the phones window asks of the manager: its phone table, its search
// switches and the device commands. The manager answers through an adapter
// (phones_settings_manager.h); tests give a fake.
#pragma once

#include <cstdint>
#include <string>

#include "conman/phone_table.h"

namespace conman {

enum class ScanMode : int32_t;  // manager.h

class PhonesSettingsHost {
 public:
  virtual ~PhonesSettingsHost() = default;

  // The table the list shows; commands change its entries in place.
  virtual PhoneTable& Phones() = 0;

  // Search switches: SearchOn bits 1 serial, 2 infrared, 4 USB, 8 Bluetooth.
  virtual int32_t SearchOn() const = 0;
  // Takes a new mask for the running searches and stores it (deleted when
  // it equals the default).
  virtual void SetSearchOn(int32_t mask) = 0;
  virtual int32_t SearchOnNokia() const = 0;
  virtual void SetSearchOnNokia(int32_t mask) = 0;
  // Starts the search of a kind (SerialOrUSBOrIR).
  virtual void SerialOrUSBOrIR(int32_t kind) = 0;
  // Stops the search of a kind; the kind's comm servers are told to end
  // unless `keep_servers` (StopPortsScan).
  virtual void StopPortsScan(int32_t kind, bool keep_servers) = 0;
  // The Nokia layer's version (0: none) and its search of a medium
  // (1 serial, 2 Bluetooth, 4 infrared, 8 USB).
  virtual int32_t NokiaLayerVersion() const = 0;
  virtual void SwitchNokiaSearch(int32_t medium, bool on) = 0;
  // True once a helper-based Bluetooth search was started.
  virtual bool HelperSearchStarted() const = 0;

  // Device commands on an entry index.
  virtual int32_t StartScanThisPort(int32_t port, uint32_t flags, ScanMode mode) = 0;
  virtual int32_t StartPairung(int32_t index) = 0;
  virtual int32_t UnPair(int32_t index) = 0;
  // phone_type -1: the entry's own; `file` is appended to the installer's
  // arguments when not empty. The pid, 0 when it did not start.
  virtual int32_t InstallDriver(int32_t index, int32_t phone_type, const std::string& file) = 0;
  // Ports and devices never probed: the items joined by ";".
  virtual void SetIgnoredPorts(const std::string& items) = 0;
  // The Bluetooth address of a running pairing or unpairing is forgotten.
  virtual void ClearPairingAddress() = 0;
};

}  // namespace conman
