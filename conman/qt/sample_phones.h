// A phone table with one device of every kind the list shows, behind a host
// that only records commands: for the screenshot program and the view's
// tests, which draw the window without a manager.
#pragma once

#include <string>
#include <vector>

#include "conman/phones_settings_host.h"

namespace conman_qt {

class SamplePhonesHost : public conman::PhonesSettingsHost {
 public:
  conman::PhoneTable& Phones() override { return table; }
  int32_t SearchOn() const override { return search_on; }
  void SetSearchOn(int32_t mask) override { search_on = mask; }
  int32_t SearchOnNokia() const override { return search_on_nokia; }
  void SetSearchOnNokia(int32_t mask) override { search_on_nokia = mask; }
  void SerialOrUSBOrIR(int32_t kind) override;
  void StopPortsScan(int32_t kind, bool keep_servers) override;
  int32_t NokiaLayerVersion() const override { return nokia_version; }
  void SwitchNokiaSearch(int32_t medium, bool on) override;
  bool HelperSearchStarted() const override { return helper_search; }
  int32_t StartScanThisPort(int32_t port, uint32_t flags, conman::ScanMode mode) override;
  int32_t StartPairung(int32_t index) override;
  int32_t UnPair(int32_t index) override;
  int32_t InstallDriver(int32_t index, int32_t phone_type, const std::string& file) override;
  void SetIgnoredPorts(const std::string& items) override { ignored = items; }
  void ClearPairingAddress() override {}

  // Adds an entry; returns its index.
  int32_t Add(int32_t port, uint32_t flags, const std::string& manufacturer,
              const std::string& model, const std::string& address = "",
              const std::string& imei = "", const std::string& baud = "",
              const std::string& name = "");
  // One phone of each kind: serial, USB, USB without driver, Bluetooth
  // with port, not paired, in range only, infrared, drive.
  void AddOneOfEach();

  conman::PhoneTable table;
  int32_t search_on = 15;
  int32_t search_on_nokia = 0;
  int32_t nokia_version = 0;
  bool helper_search = true;
  std::vector<std::string> calls;  // what the window asked for, in order
  std::string ignored;
};

}  // namespace conman_qt
