// The phones window's host over the running Manager: the table, the search
// switches and the device commands are the manager's own routines.
#pragma once

#include <cstdint>
#include <string>

#include "conman/phones_settings_host.h"

namespace conman {

class Manager;

class ManagerPhonesHost : public PhonesSettingsHost {
 public:
  explicit ManagerPhonesHost(Manager& manager) : manager_(manager) {}

  PhoneTable& Phones() override;
  int32_t SearchOn() const override;
  void SetSearchOn(int32_t mask) override;
  int32_t SearchOnNokia() const override;
  void SetSearchOnNokia(int32_t mask) override;
  void SerialOrUSBOrIR(int32_t kind) override;
  void StopPortsScan(int32_t kind, bool keep_servers) override;
  int32_t NokiaLayerVersion() const override;
  // Starts or stops the connectivity layer's monitoring of a medium.
  void SwitchNokiaSearch(int32_t medium, bool on) override;
  bool HelperSearchStarted() const override;
  int32_t StartScanThisPort(int32_t port, uint32_t flags, ScanMode mode) override;
  int32_t StartPairung(int32_t index) override;
  int32_t UnPair(int32_t index) override;
  int32_t InstallDriver(int32_t index, int32_t phone_type, const std::string& file) override;
  void SetIgnoredPorts(const std::string& items) override;
  void ClearPairingAddress() override;

 private:
  Manager& manager_;
};

}  // namespace conman
