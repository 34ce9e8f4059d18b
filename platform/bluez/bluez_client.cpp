/*
 * Talks to BlueZ over the system D-Bus through sd-bus. Client opens the bus on first use and lists
 * adapters and devices from the object manager. It also switches discovery, pairs, trusts and
 * removes devices, and serves a pairing agent that answers code requests from the stored pin.
 * Failures come back as text through each call's error argument. Pair is sent asynchronously and
 * Process is pumped until the reply arrives, because the agent's calls come over the same
 * connection during pairing. The agent answers only after RegisterAgent has exported it.
 */
#include "platform/bluez/bluez_client.h"

#include <systemd/sd-bus.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace bluez {

namespace {

constexpr const char* kService = "org.bluez";
constexpr const char* kAdapterIface = "org.bluez.Adapter1";
constexpr const char* kDeviceIface = "org.bluez.Device1";
constexpr const char* kAgentIface = "org.bluez.Agent1";
constexpr const char* kAgentManagerIface = "org.bluez.AgentManager1";
constexpr const char* kRejected = "org.bluez.Error.Rejected";
// Old phones ask for a PIN, newer ones confirm a passkey: both are handled.
constexpr const char* kAgentCapability = "KeyboardDisplay";

// Uses the monotonic clock, so the pairing deadline is unaffected by changes to the wall clock.
int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Prefers the D-Bus error's name and message when one is set. Otherwise it describes the errno in
// r, taking its absolute value, so -5 and 5 give the same text.
std::string Describe(const char* what, int r, const sd_bus_error* e) {
  std::string text = what;
  if (e != nullptr && sd_bus_error_is_set(e)) {
    text += ": " + std::string(e->name ? e->name : "") + " " + (e->message ? e->message : "");
  } else {
    text += ": " + std::string(std::strerror(r < 0 ? -r : r));
  }
  return text;
}

// The variant's value when its signature is the one expected; otherwise the
// variant is skipped and false returned.
bool ReadString(sd_bus_message* m, const char* contents, std::string* out) {
  const char* value = nullptr;
  // A null value counts as failure, so *out is never built from a null pointer.
  if (sd_bus_message_read(m, "v", contents, &value) < 0 || value == nullptr) return false;
  *out = value;
  return true;
}

// Stores one property value into the adapter or the device by name: strings and object paths,
// booleans, the device's int16 RSSI, and its UUID list. Any other value, or a known signature
// under a different name, is skipped, so unknown properties do not stop the listing. Alias wins
// over Name, since Name is taken only while the name is still empty.
bool ReadVariant(sd_bus_message* m, const std::string& name, bool adapter, Adapter* a, Device* d) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(m, &type, &contents) < 0 || type != 'v' || contents == nullptr) {
    return false;
  }
  const std::string sig = contents;
  if (sig == "s" || sig == "o") {
    std::string value;
    if (!ReadString(m, contents, &value)) return false;
    if (adapter) {
      if (name == "Address") a->address = value;
      if (name == "Alias" || (name == "Name" && a->name.empty())) a->name = value;
    } else {
      if (name == "Address") d->address = value;
      if (name == "Adapter") d->adapter = value;
      if (name == "Alias" || (name == "Name" && d->name.empty())) d->name = value;
    }
    return true;
  }
  if (sig == "b") {
    int value = 0;
    if (sd_bus_message_read(m, "v", "b", &value) < 0) return false;
    if (adapter) {
      if (name == "Powered") a->powered = value != 0;
      if (name == "Discovering") a->discovering = value != 0;
    } else {
      if (name == "Paired") d->paired = value != 0;
      if (name == "Connected") d->connected = value != 0;
    }
    return true;
  }
  if (sig == "n" && !adapter && name == "RSSI") {
    int16_t value = 0;
    if (sd_bus_message_read(m, "v", "n", &value) < 0) return false;
    d->has_rssi = true;
    d->rssi = value;
    return true;
  }
  // UUIDs are lower-cased to match ServiceUuid's form. Each string and the array from read_strv
  // are freed here.
  if (sig == "as" && !adapter && name == "UUIDs") {
    if (sd_bus_message_enter_container(m, 'v', "as") < 0) return false;
    char** strv = nullptr;
    const int r = sd_bus_message_read_strv(m, &strv);
    if (r >= 0 && strv != nullptr) {
      d->uuids.clear();
      for (char** s = strv; *s != nullptr; ++s) {
        std::string uuid = *s;
        for (char& c : uuid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        d->uuids.push_back(uuid);
        free(*s);
      }
      free(strv);
    }
    sd_bus_message_exit_container(m);
    // The container is left even when the read failed, and the result reports only the read.
    return r >= 0;
  }
  return sd_bus_message_skip(m, "v") >= 0;
}

// One interface's a{sv}.
bool ReadProperties(sd_bus_message* m, bool adapter, Adapter* a, Device* d) {
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return false;
  int r = 0;
  // For each entry, the name and then the variant are read and the entry is left; any failure
  // aborts this interface. The loop ends when entering returns 0 at the end of the array, or a
  // negative value, which fails the call.
  while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
    const char* name = nullptr;
    if (sd_bus_message_read(m, "s", &name) < 0 || name == nullptr) return false;
    if (!ReadVariant(m, name, adapter, a, d)) return false;
    if (sd_bus_message_exit_container(m) < 0) return false;
  }
  return r >= 0 && sd_bus_message_exit_container(m) >= 0;
}

// --- the agent ----------------------------------------------------------------

Client* AgentOwner(void* userdata) { return static_cast<Client*>(userdata); }

// The userdata is the Client that RegisterAgent exported, and each request is reported to it
// through NoteAgentRequest before the answer.
int AgentRelease(sd_bus_message* m, void* userdata, sd_bus_error*) {
  AgentOwner(userdata)->NoteAgentRequest("Release");
  return sd_bus_reply_method_return(m, "");
}

// An empty pin rejects the request with org.bluez.Error.Rejected, so the pairing fails instead of
// sending an empty code.
int AgentRequestPinCode(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  Client* client = AgentOwner(userdata);
  client->NoteAgentRequest("RequestPinCode");
  if (client->pin().empty()) {
    return sd_bus_error_set(error, kRejected, "no PIN given (ovBTPair --pin)");
  }
  return sd_bus_reply_method_return(m, "s", client->pin().c_str());
}

// The whole pin must read as a decimal number up to 999999, so "1234" gives 1234. "12a4" (end not
// at the terminator), an empty pin and "1000000" are rejected.
int AgentRequestPasskey(sd_bus_message* m, void* userdata, sd_bus_error* error) {
  Client* client = AgentOwner(userdata);
  client->NoteAgentRequest("RequestPasskey");
  char* end = nullptr;
  const unsigned long passkey = std::strtoul(client->pin().c_str(), &end, 10);
  if (client->pin().empty() || *end != '\0' || passkey > 999999) {
    return sd_bus_error_set(error, kRejected, "no numeric PIN given (ovBTPair --pin)");
  }
  return sd_bus_reply_method_return(m, "u", static_cast<uint32_t>(passkey));
}

// Every confirmation is accepted; the passkey only goes into the note, padded to six digits, so 42
// becomes "RequestConfirmation 000042". The read is not checked, and a failed read notes 000000.
int AgentRequestConfirmation(sd_bus_message* m, void* userdata, sd_bus_error*) {
  const char* device = nullptr;
  uint32_t passkey = 0;
  sd_bus_message_read(m, "ou", &device, &passkey);
  char text[64];
  std::snprintf(text, sizeof text, "RequestConfirmation %06u", passkey);
  AgentOwner(userdata)->NoteAgentRequest(text);
  return sd_bus_reply_method_return(m, "");
}

// Serves the display, authorization, service and cancel calls: it notes the member name and
// answers with an empty success.
int AgentAccept(sd_bus_message* m, void* userdata, sd_bus_error*) {
  AgentOwner(userdata)->NoteAgentRequest(sd_bus_message_get_member(m));
  return sd_bus_reply_method_return(m, "");
}

// Maps each Agent1 method, with its input and output signatures, to a handler. The methods without
// a handler of their own share AgentAccept.
const sd_bus_vtable kAgentVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Release", "", "", AgentRelease, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestPinCode", "o", "s", AgentRequestPinCode, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DisplayPinCode", "os", "", AgentAccept, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestPasskey", "o", "u", AgentRequestPasskey, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DisplayPasskey", "ouq", "", AgentAccept, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestConfirmation", "ou", "", AgentRequestConfirmation,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("RequestAuthorization", "o", "", AgentAccept, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AuthorizeService", "os", "", AgentAccept, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Cancel", "", "", AgentAccept, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// Filled by OnPairReply. It lives on Pair's stack, which is why Pair drops the slot before it
// returns.
struct PairCall {
  bool done = false;
  bool ok = false;
  std::string error;
};

// Runs with the reply or an error reply, which includes sd-bus's own timeout. Describe gets r of 0
// because the error sits in the message.
int OnPairReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
  auto* call = static_cast<PairCall*>(userdata);
  call->done = true;
  const sd_bus_error* e = sd_bus_message_get_error(reply);
  call->ok = e == nullptr;
  if (!call->ok) call->error = Describe("Device1.Pair", 0, e);
  return 0;
}

}  // namespace

// Expands a 16-bit UUID into the Bluetooth base UUID in lower case, so 0x1101 gives
// "00001101-0000-1000-8000-00805f9b34fb". The 40-byte buffer holds the 36 characters and the
// terminator.
std::string ServiceUuid(uint16_t short_uuid) {
  char text[40];
  std::snprintf(text, sizeof text, "0000%04x-0000-1000-8000-00805f9b34fb", short_uuid);
  return text;
}

// The agent is unregistered while the bus is still open. Then flush_close_unref sends any queued
// messages before closing.
Client::~Client() {
  UnregisterAgent();
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

// Opening again once the bus is open is a no-op. A failure leaves bus_ null, so the next call
// tries again. The timeout is set in microseconds, so 5000 ms becomes 5000000.
bool Client::Open(std::string* error) {
  if (bus_ != nullptr) return true;
  const int r = sd_bus_open_system(&bus_);
  if (r < 0) {
    bus_ = nullptr;
    *error = Describe("cannot reach the system bus (is dbus running? DBUS_SYSTEM_BUS_ADDRESS)", r,
                      nullptr);
    return false;
  }
  sd_bus_set_method_call_timeout(bus_, static_cast<uint64_t>(call_timeout_ms_) * 1000);
  return true;
}

// Empty when the bus is not open or has no unique name.
std::string Client::UniqueName() const {
  const char* name = nullptr;
  if (bus_ == nullptr || sd_bus_get_unique_name(bus_, &name) < 0 || name == nullptr) return "";
  return name;
}

// Both outputs are cleared first, so they are empty on any failure. The reply is a{oa{sa{sv}}}:
// for each object path, each interface with its properties. Adapter1 and Device1 become entries
// carrying that path, and other interfaces are skipped. ok carries the first failure out of the
// nested loops, and each loop also stops when entering returns 0 at the end of its array.
bool Client::List(std::vector<Adapter>* adapters, std::vector<Device>* devices,
                  std::string* error) {
  adapters->clear();
  devices->clear();
  if (bus_ == nullptr && !Open(error)) return false;
  sd_bus_error e{};  // SD_BUS_ERROR_NULL, without its C compound literal
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus_, kService, "/", "org.freedesktop.DBus.ObjectManager",
                             "GetManagedObjects", &e, &reply, "");
  if (r < 0) {
    *error = Describe("BlueZ does not answer (is bluetoothd running?)", r, &e);
    sd_bus_error_free(&e);
    return false;
  }
  bool ok = sd_bus_message_enter_container(reply, 'a', "{oa{sa{sv}}}") >= 0;
  while (ok && (r = sd_bus_message_enter_container(reply, 'e', "oa{sa{sv}}")) > 0) {
    const char* path = nullptr;
    ok = sd_bus_message_read(reply, "o", &path) >= 0 &&
         sd_bus_message_enter_container(reply, 'a', "{sa{sv}}") >= 0;
    while (ok && (r = sd_bus_message_enter_container(reply, 'e', "sa{sv}")) > 0) {
      const char* iface = nullptr;
      ok = sd_bus_message_read(reply, "s", &iface) >= 0;
      if (ok && std::strcmp(iface, kAdapterIface) == 0) {
        Adapter a;
        a.path = path;
        ok = ReadProperties(reply, true, &a, nullptr);
        if (ok) adapters->push_back(a);
      } else if (ok && std::strcmp(iface, kDeviceIface) == 0) {
        Device d;
        d.path = path;
        ok = ReadProperties(reply, false, nullptr, &d);
        if (ok) devices->push_back(d);
      } else if (ok) {
        ok = sd_bus_message_skip(reply, "a{sv}") >= 0;
      }
      ok = ok && sd_bus_message_exit_container(reply) >= 0;
    }
    // Leaves the interface array and then the object's entry, and keeps the inner loop's result in
    // ok.
    ok = ok && r >= 0 && sd_bus_message_exit_container(reply) >= 0 &&
         sd_bus_message_exit_container(reply) >= 0;
  }
  // The reply is released before the result is judged, so no path leaks it.
  sd_bus_message_unref(reply);
  if (!ok || r < 0) {
    *error = "BlueZ's object list could not be read (unexpected message layout)";
    return false;
  }
  return true;
}

bool Client::SetDiscovery(const std::string& adapter_path, bool on, std::string* error) {
  if (bus_ == nullptr && !Open(error)) return false;
  sd_bus_error e{};  // SD_BUS_ERROR_NULL, without its C compound literal
  if (on) {
    // Phones with serial ports speak classic Bluetooth: low-energy
    // devices are left out of the search. A refused filter only widens it.
    sd_bus_call_method(bus_, kService, adapter_path.c_str(), kAdapterIface, "SetDiscoveryFilter",
                       &e, nullptr, "a{sv}", 1, "Transport", "s", "bredr");
    // The filter call's error is freed so that e can be reused for the Start or Stop call.
    sd_bus_error_free(&e);
  }
  const char* method = on ? "StartDiscovery" : "StopDiscovery";
  const int r = sd_bus_call_method(bus_, kService, adapter_path.c_str(), kAdapterIface, method, &e,
                                   nullptr, "");
  if (r < 0) {
    *error = Describe((std::string(method) + " on " + adapter_path).c_str(), r, &e);
    sd_bus_error_free(&e);
    return false;
  }
  return true;
}

// Sends Pair asynchronously with a reply timeout of timeout_ms, then pumps the bus until the reply
// arrives or the deadline passes. For example, 30000 waits up to 30 s and reports "within 30 s"
// when nothing came. The seconds are truncated, so 1500 ms reads as 1 s.
bool Client::Pair(const std::string& device_path, int64_t timeout_ms, std::string* error) {
  if (bus_ == nullptr && !Open(error)) return false;
  PairCall call;
  sd_bus_slot* slot = nullptr;
  sd_bus_message* m = nullptr;
  int r =
      sd_bus_message_new_method_call(bus_, &m, kService, device_path.c_str(), kDeviceIface, "Pair");
  // The phone's user may take a while to confirm: the call waits as long
  // as the pairing may.
  if (r >= 0) {
    r = sd_bus_call_async(bus_, &slot, m, OnPairReply, &call,
                          static_cast<uint64_t>(timeout_ms) * 1000);
  }
  // The message is released whether or not it was sent.
  sd_bus_message_unref(m);
  if (r < 0) {
    *error = Describe("Device1.Pair could not be sent", r, nullptr);
    return false;
  }
  // The agent's calls arrive while the pairing runs: serve them.
  const int64_t deadline = NowMs() + timeout_ms;
  while (!call.done && NowMs() < deadline) Process(deadline - NowMs());
  // Dropping the slot removes the pending callback, which points at call on this stack.
  sd_bus_slot_unref(slot);
  if (!call.done) {
    *error = "the phone did not complete the pairing within " + std::to_string(timeout_ms / 1000) +
             " s (confirm it on the phone)";
    return false;
  }
  if (!call.ok) *error = call.error;
  return call.ok;
}

// Sets Trusted through the properties interface; on refusal the error text carries BlueZ's error
// name.
bool Client::SetTrusted(const std::string& device_path, bool trusted, std::string* error) {
  if (bus_ == nullptr && !Open(error)) return false;
  sd_bus_error e{};  // SD_BUS_ERROR_NULL, without its C compound literal
  const int r = sd_bus_set_property(bus_, kService, device_path.c_str(), kDeviceIface, "Trusted",
                                    &e, "b", trusted ? 1 : 0);
  if (r < 0) {
    *error = Describe("Device1.Trusted", r, &e);
    sd_bus_error_free(&e);
    return false;
  }
  return true;
}

// The device is named by its object path and removed through the adapter that holds it.
bool Client::RemoveDevice(const std::string& adapter_path, const std::string& device_path,
                          std::string* error) {
  if (bus_ == nullptr && !Open(error)) return false;
  sd_bus_error e{};  // SD_BUS_ERROR_NULL, without its C compound literal
  const int r = sd_bus_call_method(bus_, kService, adapter_path.c_str(), kAdapterIface,
                                   "RemoveDevice", &e, nullptr, "o", device_path.c_str());
  if (r < 0) {
    *error = Describe("Adapter1.RemoveDevice", r, &e);
    sd_bus_error_free(&e);
    return false;
  }
  return true;
}

// The pin is stored first so the agent's handlers see it. The object is exported once at
// kAgentPath with this as userdata and reused on later calls. Registration then asks to become the
// default agent. agent_registered_ is set as soon as RegisterAgent succeeds, so UnregisterAgent
// undoes it even when the default request is refused.
bool Client::RegisterAgent(const std::string& pin, std::string* error) {
  if (bus_ == nullptr && !Open(error)) return false;
  pin_ = pin;
  if (agent_slot_ == nullptr) {
    const int r =
        sd_bus_add_object_vtable(bus_, &agent_slot_, kAgentPath, kAgentIface, kAgentVtable, this);
    if (r < 0) {
      agent_slot_ = nullptr;
      *error = Describe("the pairing agent could not be exported", r, nullptr);
      return false;
    }
  }
  sd_bus_error e{};  // SD_BUS_ERROR_NULL, without its C compound literal
  int r = sd_bus_call_method(bus_, kService, "/org/bluez", kAgentManagerIface, "RegisterAgent", &e,
                             nullptr, "os", kAgentPath, kAgentCapability);
  if (r >= 0) {
    agent_registered_ = true;
    r = sd_bus_call_method(bus_, kService, "/org/bluez", kAgentManagerIface, "RequestDefaultAgent",
                           &e, nullptr, "o", kAgentPath);
  }
  if (r < 0) {
    *error = Describe("BlueZ refused the pairing agent", r, &e);
    sd_bus_error_free(&e);
    return false;
  }
  return true;
}

// Asks BlueZ to drop the agent only when it was registered, ignoring the answer, and then removes
// the export. A second call does nothing more. The destructor calls it before closing the bus.
void Client::UnregisterAgent() {
  if (bus_ != nullptr && agent_registered_) {
    sd_bus_call_method(bus_, kService, "/org/bluez", kAgentManagerIface, "UnregisterAgent", nullptr,
                       nullptr, "o", kAgentPath);
  }
  agent_registered_ = false;
  if (agent_slot_ != nullptr) agent_slot_ = sd_bus_slot_unref(agent_slot_);
}

// Handles every queued message. If none was handled, it waits once for up to timeout_ms and tries
// again, then returns. It also returns right after a batch is handled, so Pair's loop rechecks its
// reply between batches. A bus error or a zero timeout returns without waiting.
void Client::Process(int64_t timeout_ms) {
  if (bus_ == nullptr) return;
  bool waited = false;
  bool processed = false;
  for (;;) {
    const int r = sd_bus_process(bus_, nullptr);
    if (r < 0) return;
    if (r > 0) {
      processed = true;
      continue;  // more may be queued
    }
    if (processed || waited || timeout_ms <= 0) return;
    if (sd_bus_wait(bus_, static_cast<uint64_t>(timeout_ms) * 1000) < 0) return;
    waited = true;
  }
}

}  // namespace bluez
