// BlueZ's D-Bus interface for tests: a private dbus-daemon and the bluez5
// template of python3-dbusmock on it, named by DBUS_SYSTEM_BUS_ADDRESS for
// this process and the programs it starts. Adapters and devices are added
// through the mock's org.bluez.Mock methods; properties are changed through
// org.freedesktop.DBus.Mock. The daemon and the mock are ended by their
// process ids when the object goes.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct sd_bus;

namespace bluez {

class MockBluez {
 public:
  MockBluez() = default;
  ~MockBluez();
  MockBluez(const MockBluez&) = delete;
  MockBluez& operator=(const MockBluez&) = delete;

  // Whether the tools exist (dbus-daemon, Debian's python3 with dbusmock).
  static bool Available(std::string* why);
  // Starts the bus and the mock; false with *error.
  bool Start(std::string* error);
  void Stop();
  const std::string& address() const { return address_; }

  // org.bluez.Mock: AddAdapter ("hci0"), AddDevice; object paths.
  std::string AddAdapter(const std::string& name, std::string* error);
  std::string AddDevice(const std::string& adapter, const std::string& address,
                        const std::string& alias, std::string* error);
  // org.freedesktop.DBus.Mock.UpdateProperties on a device (Device1).
  bool SetUuids(const std::string& path, const std::vector<std::string>& uuids, std::string* error);
  bool SetStringProperty(const std::string& path, const std::string& iface, const std::string& name,
                         const std::string& value, std::string* error);
  // A property of an unexpected type: an int32 where BlueZ sends something else.
  bool SetInt32Property(const std::string& path, const std::string& iface, const std::string& name,
                        int32_t value, std::string* error);
  // The Discovering property of an adapter as the mock holds it.
  bool Discovering(const std::string& adapter_path, bool* on, std::string* error);

 private:
  bool Connect(std::string* error);
  std::string dir_;
  std::string address_;
  pid_t daemon_pid_ = -1;
  pid_t mock_pid_ = -1;
  sd_bus* bus_ = nullptr;
  std::string previous_env_;
  bool had_previous_env_ = false;
};

}  // namespace bluez
