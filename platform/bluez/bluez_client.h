// A small BlueZ client on the system bus (sd-bus of libsystemd).
//
// It reads BlueZ's objects (org.bluez.Adapter1, org.bluez.Device1) through
// the object manager, switches discovery, pairs and removes devices, and
// serves a pairing agent (org.bluez.Agent1) that accepts the phone's passkey
// confirmation and answers PIN requests of old phones. The bus is the one
// DBUS_SYSTEM_BUS_ADDRESS names, else the system's.
//
// One object per program, used on its one thread. Every call reports
// failure by its result with what failed in *error; nothing throws.
// Property values are typed: a value of an unexpected type is skipped, as
// if BlueZ had not sent it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct sd_bus;
struct sd_bus_slot;

namespace bluez {

struct Adapter {
  std::string path;  // "/org/bluez/hci0"
  std::string address;
  std::string name;
  bool powered = false;
  bool discovering = false;
};

struct Device {
  std::string path;
  std::string adapter;  // the adapter's object path
  std::string address;  // as BlueZ writes it ("00:02:EE:12:34:56")
  std::string name;     // Alias, else Name
  bool paired = false;
  bool connected = false;
  bool has_rssi = false;  // BlueZ gives an RSSI only for a device seen in range
  int16_t rssi = 0;
  std::vector<std::string> uuids;  // service class UUIDs, lower case
};

// The 128-bit UUID of a 16-bit Bluetooth service class ("00001101-...").
std::string ServiceUuid(uint16_t short_uuid);
constexpr uint16_t kSerialPortService = 0x1101;
constexpr uint16_t kDialupNetworkingService = 0x1103;

class Client {
 public:
  // Calls that BlueZ does not answer within `call_timeout_ms` fail (a hung
  // daemon must not stop the manager); pairing has its own limit.
  explicit Client(int64_t call_timeout_ms = 5000) : call_timeout_ms_(call_timeout_ms) {}
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Connects to the system bus.
  bool Open(std::string* error);
  // Every adapter and device BlueZ lists.
  bool List(std::vector<Adapter>* adapters, std::vector<Device>* devices, std::string* error);
  // StartDiscovery or StopDiscovery on an adapter.
  bool SetDiscovery(const std::string& adapter_path, bool on, std::string* error);
  // Device1.Pair, serving the agent's calls while it runs; waits at most
  // `timeout_ms`.
  bool Pair(const std::string& device_path, int64_t timeout_ms, std::string* error);
  bool SetTrusted(const std::string& device_path, bool trusted, std::string* error);
  // Adapter1.RemoveDevice: BlueZ forgets the device and its pairing.
  bool RemoveDevice(const std::string& adapter_path, const std::string& device_path,
                    std::string* error);
  // Exports the agent and registers it as the default one. `pin` answers
  // PIN and passkey requests (old phones); empty: such requests are
  // refused. Confirmations are accepted.
  bool RegisterAgent(const std::string& pin, std::string* error);
  void UnregisterAgent();
  // Processes what the bus has pending, waiting up to `timeout_ms` once for
  // traffic when nothing is (agent calls, method replies).
  void Process(int64_t timeout_ms);

  // Asked for a PIN when the phone wants one and none was given (a prompt
  // on the terminal); empty answer: refused.
  void SetPinPrompt(std::function<std::string()> prompt) { pin_prompt_ = std::move(prompt); }
  // The PIN given, else the prompt's answer (asked once).
  // This client's name on the bus (":1.42"); empty before Open.
  std::string UniqueName() const;
  const std::string& pin() {
    if (pin_.empty() && pin_prompt_) pin_ = pin_prompt_();
    return pin_;
  }
  // What the agent was last asked ("RequestConfirmation 123456", ...).
  const std::string& last_agent_request() const { return last_agent_request_; }
  void NoteAgentRequest(const std::string& text) { last_agent_request_ = text; }

 private:
  int64_t call_timeout_ms_;
  sd_bus* bus_ = nullptr;
  sd_bus_slot* agent_slot_ = nullptr;
  bool agent_registered_ = false;
  std::string pin_;
  std::function<std::string()> pin_prompt_;
  std::string last_agent_request_;
};

// The agent's object path.
constexpr const char* kAgentPath = "/org/fernlink/agent";

}  // namespace bluez
