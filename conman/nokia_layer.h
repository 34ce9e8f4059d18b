// The Nokia connectivity layer: phones that the system already handles
// without a serial port of theirs, reported by a provider and listed as
// entries marked 0x100.
//
// The provider is the outside library's object with its four operations
// (initialise, version, media monitoring, connected devices), created for
// each use and released right after it. On Linux it is built in
// (nokia_layer_linux.h: USB phones from sysfs, Bluetooth ones from BlueZ);
// tests script one (nokia_layer_scripted.h). Nothing throws; every
// operation reports through its results.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "conman/phone_table.h"

namespace conman {

// One device as the layer reports it; the arrays of the library's query,
// one row per device.
struct NokiaDevice {
  std::string device_name;  // "Nokia 6230i"
  int32_t medium = 0;       // NokiaMedium
  std::string serial;       // serial number (the phone's IMEI for most)
  std::string address;      // Bluetooth address, helper spelling
  std::string friendly_name;
  int32_t value = 0;
};

// Media of the layer.
enum NokiaMedium : int32_t {
  kMediumSerial = 1,
  kMediumBluetooth = 2,
  kMediumInfrared = 4,
  kMediumUsb = 8,
  kMediumOther = 16,
};

// The query's result when the layer's own library is not registered.
constexpr int32_t kNokiaNotRegistered = -9;
// From this version on, media monitoring and pairing mode 3 exist.
constexpr float kNokiaMonitoringVersion = 6.0F;

class NokiaConnectivity {
 public:
  virtual ~NokiaConnectivity() = default;
  virtual void Initialise(int32_t* result) = 0;
  virtual void Version(float* version) = 0;
  // stop: -1 stop watching the medium, 0 start.
  virtual void MediaMonitoring(int32_t medium, int32_t stop, int32_t* result) = 0;
  virtual void ConnectedDevices(std::vector<NokiaDevice>* devices, int32_t* result) = 0;
};

// Creates one object; nullptr when it cannot be created.
using NokiaFactory = std::function<std::unique_ptr<NokiaConnectivity>()>;
// Starts a registration program (program, arguments, show mode); its pid.
using ProgramStarter =
    std::function<int32_t(const std::string& program, const std::string& arguments, int32_t show)>;

// The link kind (low byte of LinkFlags) of a medium; 0 for one not known.
uint32_t LinkKindOfMedium(int32_t medium);

class NokiaLayer {
 public:
  // An empty factory: no layer in this run (version -1, nothing registered).
  NokiaLayer(NokiaFactory create, ProgramStarter start_program);

  // The cached version; asked once: 0 not asked yet, -1 none available.
  float GetPCSuiteVersion();
  // Media monitoring of one medium, with version 6 or later only.
  void NokiaConnect(int32_t medium, int32_t stop);
  // The devices the layer reports now; empty when there is no layer.
  std::vector<NokiaDevice> GetConnectedDevices();
  // Follows the reported devices in the table; true when it changed.
  bool PollNokiaDevices(PhoneTable& table);
  // Starts the registration of the layer's library (once per
  // installation through NokReg, unless force is -1).
  void RegigsterConnApi(int32_t force);

  float cached_version() const { return version_; }
  int32_t registration_warnings() const { return warnings_; }

 private:
  // InitNo2: creates and initialises the object; on failure starts the
  // registrations and gives nullptr.
  std::unique_ptr<NokiaConnectivity> InitNo2();

  NokiaFactory create_;
  ProgramStarter start_program_;
  float version_ = 0;
  int32_t warnings_ = 0;
  int64_t last_warning_ms_ = 0;
};

}  // namespace conman
