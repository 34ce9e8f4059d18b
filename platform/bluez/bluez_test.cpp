// The BlueZ client against BlueZ's interface served by python3-dbusmock on
// a private bus, the address spellings and the simulated rfcomm binding.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <fstream>

#include "platform/bluez/bd_address.h"
#include "platform/bluez/bluez_client.h"
#include "platform/bluez/rfcomm_binding.h"
#include "platform/bluez/testing/mock_bluez.h"

namespace bluez {
namespace {

// The helper spelling is the BlueZ address with its six bytes in reverse order, no colons and
// upper case: "00:02:EE:12:34:56" read pair by pair from the end gives 56 34 12 EE 02 00.
// Lower-case input is accepted and upper-cased. The helper form is read with or without colons. A
// wrong length, separator or digit gives an empty string, which is how callers detect a malformed
// address.
TEST(BdAddress, BothSpellingsAndMalformedInput) {
  EXPECT_EQ(HelperAddressFromBluez("00:02:EE:12:34:56"), "563412EE0200");
  EXPECT_EQ(HelperAddressFromBluez("00:1e:3a:aa:bb:cc"), "CCBBAA3A1E00");
  EXPECT_EQ(BluezAddressFromHelper("563412EE0200"), "00:02:EE:12:34:56");
  EXPECT_EQ(BluezAddressFromHelper("56:34:12:ee:02:00"), "00:02:EE:12:34:56");
  for (const char* bad :
       {"", "00:02:EE:12:34", "00-02-EE-12-34-56", "00:02:EE:12:34:5G", "00:02:EE:12:34:567"}) {
    EXPECT_EQ(HelperAddressFromBluez(bad), "") << bad;
  }
  for (const char* bad : {"", "563412EE02", "563412EE02000", "563412EE02ZZ", "5634 12EE0200"}) {
    EXPECT_EQ(BluezAddressFromHelper(bad), "") << bad;
  }
}

// The 16-bit class is placed in the Bluetooth base UUID and written in lower case, the same case
// Device::uuids holds.
TEST(BdAddress, ServiceUuids) {
  EXPECT_EQ(ServiceUuid(kSerialPortService), "00001101-0000-1000-8000-00805f9b34fb");
  EXPECT_EQ(ServiceUuid(kDialupNetworkingService), "00001103-0000-1000-8000-00805f9b34fb");
}

// The table's lines are "address path". The first phone's port file exists, the second phone's
// path was never created, and a third address is not listed at all, so every failure branch of
// Bind is reached.
TEST(SimulatedRfcomm, BindsOnlyListedPhonesAndRemembersTheBinding) {
  char dir[] = "/tmp/fl-rfcomm-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string table = std::string(dir) + "/table";
  const std::string pty = std::string(dir) + "/pty";
  std::ofstream(pty) << "";
  std::ofstream(table) << "00:02:EE:12:34:56 " << pty << "\n00:0A:D9:00:00:01 " << dir << "/gone\n";
  auto binding = MakeSimulatedRfcommBinding(table);
  std::string error;
  EXPECT_EQ(binding->BoundPath("00:02:EE:12:34:56"), "");
  // A lower-case address still matches, because the lookup and the bound list both compare
  // upper-cased text.
  EXPECT_EQ(binding->Bind("00:02:ee:12:34:56", 1, &error), pty) << error;
  EXPECT_EQ(binding->BoundPath("00:02:EE:12:34:56"), pty);
  // The second Bind finds the address already in the ".bound" file and returns the path without
  // appending another line.
  EXPECT_EQ(binding->Bind("00:02:EE:12:34:56", 1, &error), pty) << "binding twice is harmless";
  EXPECT_EQ(binding->Bind("11:22:33:44:55:66", 1, &error), "");
  EXPECT_NE(error.find("no simulated phone"), std::string::npos) << error;
  EXPECT_EQ(binding->Bind("00:0A:D9:00:00:01", 1, &error), "");
  EXPECT_NE(error.find("gone"), std::string::npos) << error;
  // Release rewrites the ".bound" file without the lines that begin with this address, so
  // BoundPath forgets it.
  EXPECT_TRUE(binding->Release("00:02:EE:12:34:56", &error)) << error;
  EXPECT_EQ(binding->BoundPath("00:02:EE:12:34:56"), "");
  std::system(("rm -rf " + std::string(dir)).c_str());
}

// The sysfs root is a temporary directory. Two fake ttys carry the same address in different
// cases, and readdir gives no fixed order, so this checks that BoundIds sorts and that BoundPath
// reports rfcomm1, not rfcomm3.
TEST(KernelRfcomm, BoundPortsFromSysfs) {
  char dir[] = "/tmp/fl-rfcomm-sys-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string tty = std::string(dir) + "/class/tty/rfcomm3";
  std::system(("mkdir -p " + tty).c_str());
  std::ofstream(tty + "/address") << "00:02:ee:12:34:56\n";
  const std::string second = std::string(dir) + "/class/tty/rfcomm1";
  std::system(("mkdir -p " + second).c_str());
  std::ofstream(second + "/address") << "00:02:EE:12:34:56\n";
  auto binding = MakeKernelRfcommBinding(dir);
  EXPECT_EQ(binding->BoundPath("00:02:EE:12:34:56"), "/dev/rfcomm1") << "the lowest";
  EXPECT_EQ(binding->BoundPath("00:02:EE:12:34:57"), "");
  std::string error;
  EXPECT_TRUE(binding->Release("00:02:EE:12:34:57", &error)) << "nothing bound";
  // These ids are not real kernel ports, so the release ioctl may fail. Failure is accepted only
  // when the message names the port as "not released".
  if (!binding->Release("00:02:EE:12:34:56", &error)) {
    EXPECT_NE(error.find("not released"), std::string::npos) << error;
  }
  // The address is rejected before any socket is opened, so this part passes even without rfcomm
  // support in the kernel.
  EXPECT_EQ(binding->Bind("not an address", 1, &error), "");
  EXPECT_FALSE(error.empty());
  std::system(("rm -rf " + std::string(dir)).c_str());
}

// Each test of this fixture runs against its own mock BlueZ on a private bus. The test is skipped
// rather than failed when the mock cannot run on this machine.
class BluezClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!MockBluez::Available(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(mock_.Start(&why)) << why;
  }
  MockBluez mock_;
};

// List is called without Open and still succeeds. With no adapter objects, success with both
// vectors empty is the expected result, not an error.
TEST_F(BluezClientTest, NoAdapterIsAnEmptyList) {
  Client client;
  std::string error;
  std::vector<Adapter> adapters;
  std::vector<Device> devices;
  ASSERT_TRUE(client.List(&adapters, &devices, &error)) << error;
  EXPECT_TRUE(adapters.empty());
  EXPECT_TRUE(devices.empty());
}

TEST_F(BluezClientTest, ListsDiscoversPairsAndRemoves) {
  std::string error;
  const std::string adapter = mock_.AddAdapter("hci0", &error);
  ASSERT_FALSE(adapter.empty()) << error;
  const std::string nokia = mock_.AddDevice("hci0", "00:02:EE:12:34:56", "Nokia 6230i", &error);
  ASSERT_FALSE(nokia.empty()) << error;
  ASSERT_TRUE(mock_.SetUuids(nokia, {ServiceUuid(kSerialPortService)}, &error)) << error;

  Client client;
  std::vector<Adapter> adapters;
  std::vector<Device> devices;
  ASSERT_TRUE(client.List(&adapters, &devices, &error)) << error;
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].path, adapter);
  EXPECT_FALSE(adapters[0].discovering);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].address, "00:02:EE:12:34:56");
  EXPECT_EQ(devices[0].name, "Nokia 6230i");
  EXPECT_EQ(devices[0].adapter, adapter);
  EXPECT_FALSE(devices[0].paired);
  // The mock's device comes with an RSSI, so has_rssi is set even though the device is not paired.
  EXPECT_TRUE(devices[0].has_rssi);
  ASSERT_EQ(devices[0].uuids.size(), 1u);
  EXPECT_EQ(devices[0].uuids[0], ServiceUuid(kSerialPortService));

  ASSERT_TRUE(client.SetDiscovery(adapter, true, &error)) << error;
  bool on = false;
  ASSERT_TRUE(mock_.Discovering(adapter, &on, &error)) << error;
  EXPECT_TRUE(on);
  ASSERT_TRUE(client.SetDiscovery(adapter, false, &error)) << error;
  ASSERT_TRUE(mock_.Discovering(adapter, &on, &error)) << error;
  EXPECT_FALSE(on);

  // The agent must be registered before Pair, because Pair serves the agent's calls while it
  // waits; "0000" answers any PIN request.
  ASSERT_TRUE(client.RegisterAgent("0000", &error)) << error;
  ASSERT_TRUE(client.Pair(nokia, 10000, &error)) << error;
  ASSERT_TRUE(client.List(&adapters, &devices, &error)) << error;
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_TRUE(devices[0].paired);
  // Pairing an already paired device fails, and BlueZ's error name is carried into the error text.
  EXPECT_FALSE(client.Pair(nokia, 10000, &error)) << "already paired";
  EXPECT_NE(error.find("AlreadyExists"), std::string::npos) << error;

  ASSERT_TRUE(client.RemoveDevice(adapter, nokia, &error)) << error;
  ASSERT_TRUE(client.List(&adapters, &devices, &error)) << error;
  EXPECT_TRUE(devices.empty());
}

// Each property is given a type the client does not expect. Paired, RSSI (70000, outside int16),
// UUIDs and Alias are sent as int32. Address is sent as a string but is not an address.
TEST_F(BluezClientTest, PropertiesOfUnexpectedTypesAreSkipped) {
  std::string error;
  ASSERT_FALSE(mock_.AddAdapter("hci0", &error).empty()) << error;
  const std::string dev = mock_.AddDevice("hci0", "00:0A:D9:01:02:03", "K800i", &error);
  ASSERT_FALSE(dev.empty()) << error;
  ASSERT_TRUE(mock_.SetInt32Property(dev, "org.bluez.Device1", "Paired", 7, &error)) << error;
  ASSERT_TRUE(mock_.SetInt32Property(dev, "org.bluez.Device1", "RSSI", 70000, &error)) << error;
  ASSERT_TRUE(mock_.SetInt32Property(dev, "org.bluez.Device1", "UUIDs", 1, &error)) << error;
  ASSERT_TRUE(mock_.SetInt32Property(dev, "org.bluez.Device1", "Alias", 5, &error)) << error;
  ASSERT_TRUE(mock_.SetStringProperty(dev, "org.bluez.Device1", "Address", "garbage", &error))
      << error;
  Client client;
  std::vector<Adapter> adapters;
  std::vector<Device> devices;
  ASSERT_TRUE(client.List(&adapters, &devices, &error)) << error;
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_FALSE(devices[0].paired);
  EXPECT_FALSE(devices[0].has_rssi);
  EXPECT_TRUE(devices[0].uuids.empty());
  // Alias is skipped because of its type, so Name supplies the device name.
  EXPECT_EQ(devices[0].name, "K800i") << "the Name stands in for an Alias of another type";
  EXPECT_EQ(devices[0].address, "garbage") << "kept as text; its users check it";
}

// The agent as BlueZ calls it: a second connection plays bluetoothd.
class AgentCall {
 public:
  // A second connection to the mock bus sends one Agent1 call to the client's unique name at
  // kAgentPath, built from the signature and the variadic arguments. The call is asynchronous so
  // the test thread can pump both connections.
  AgentCall(const std::string& address, const std::string& to, const char* method,
            const char* signature, ...) {
    sd_bus_new(&bus_);
    sd_bus_set_address(bus_, address.c_str());
    sd_bus_set_bus_client(bus_, 1);
    sd_bus_start(bus_);
    sd_bus_message* m = nullptr;
    sd_bus_message_new_method_call(bus_, &m, to.c_str(), kAgentPath, "org.bluez.Agent1", method);
    va_list ap;
    va_start(ap, signature);
    sd_bus_message_appendv(m, signature, ap);
    va_end(ap);
    // sd-bus timeouts are in microseconds: 10000000 is ten seconds.
    sd_bus_call_async(bus_, &slot_, m, OnReply, this, 10000000);
    sd_bus_message_unref(m);
  }
  ~AgentCall() {
    // The slot is released before the bus is closed, which cancels a reply callback that has not
    // run yet so it cannot reach a destroyed object.
    sd_bus_slot_unref(slot_);
    sd_bus_message_unref(reply_);
    sd_bus_flush_close_unref(bus_);
  }
  // Lets the agent's client and this connection run until the answer came.
  sd_bus_message* Answer(Client& client) {
    // At most 500 rounds, each giving the client up to 5 ms and then draining this connection,
    // which is about 2.5 s of waiting. If no reply has arrived by then, Answer returns null.
    for (int i = 0; i < 500 && reply_ == nullptr; ++i) {
      client.Process(5);
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
    }
    return reply_;
  }

 private:
  static int OnReply(sd_bus_message* m, void* userdata, sd_bus_error*) {
    // The reference keeps the reply, or the error reply, alive after the callback returns. The
    // destructor releases it.
    static_cast<AgentCall*>(userdata)->reply_ = sd_bus_message_ref(m);
    return 0;
  }
  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
  sd_bus_message* reply_ = nullptr;
};

TEST_F(BluezClientTest, TheAgentConfirmsPasskeysAndGivesThePin) {
  std::string error;
  ASSERT_FALSE(mock_.AddAdapter("hci0", &error).empty()) << error;
  Client client;
  ASSERT_TRUE(client.RegisterAgent("1234", &error)) << error;
  const std::string me = client.UniqueName();
  ASSERT_FALSE(me.empty());
  const char* dev = "/org/bluez/hci0/dev_00_02_EE_12_34_56";
  {
    // "ou" is an object path and a passkey. The agent accepts the call and records the request
    // text with the passkey.
    AgentCall call(mock_.address(), me, "RequestConfirmation", "ou", dev, 123456u);
    sd_bus_message* reply = call.Answer(client);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(sd_bus_message_get_error(reply), nullptr) << "confirmed";
    EXPECT_EQ(client.last_agent_request(), "RequestConfirmation 123456");
  }
  {
    AgentCall call(mock_.address(), me, "RequestPinCode", "o", dev);
    sd_bus_message* reply = call.Answer(client);
    ASSERT_NE(reply, nullptr);
    const char* pin = nullptr;
    ASSERT_GE(sd_bus_message_read(reply, "s", &pin), 0);
    EXPECT_STREQ(pin, "1234");
  }
  {
    // A passkey request is answered with the PIN as a number: "1234" becomes 1234.
    AgentCall call(mock_.address(), me, "RequestPasskey", "o", dev);
    sd_bus_message* reply = call.Answer(client);
    ASSERT_NE(reply, nullptr);
    uint32_t passkey = 0;
    ASSERT_GE(sd_bus_message_read(reply, "u", &passkey), 0);
    EXPECT_EQ(passkey, 1234u);
  }
  // The mock keeps one agent per path for the whole bus (BlueZ keeps one
  // per program): each client's agent goes before the next comes.
  client.UnregisterAgent();
  Client no_pin;
  // Open is called first because UniqueName is empty until then, and the call must be addressed to
  // this client.
  ASSERT_TRUE(no_pin.Open(&error)) << error;
  ASSERT_TRUE(no_pin.RegisterAgent("", &error)) << error;
  {
    // With an empty PIN and no prompt, the agent refuses the request with BlueZ's Rejected error.
    AgentCall call(mock_.address(), no_pin.UniqueName(), "RequestPinCode", "o", dev);
    sd_bus_message* reply = call.Answer(no_pin);
    ASSERT_NE(reply, nullptr);
    const sd_bus_error* e = sd_bus_message_get_error(reply);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "org.bluez.Error.Rejected");
  }
  no_pin.UnregisterAgent();
  // The prompt counts its calls. Exactly one call shows that the prompt was asked and its answer
  // returned in place of the empty PIN.
  int asked = 0;
  Client prompted;
  ASSERT_TRUE(prompted.Open(&error)) << error;
  prompted.SetPinPrompt([&asked] {
    ++asked;
    return std::string("0000");
  });
  ASSERT_TRUE(prompted.RegisterAgent("", &error)) << error;
  {
    AgentCall call(mock_.address(), prompted.UniqueName(), "RequestPinCode", "o", dev);
    sd_bus_message* reply = call.Answer(prompted);
    ASSERT_NE(reply, nullptr);
    const char* pin = nullptr;
    ASSERT_GE(sd_bus_message_read(reply, "s", &pin), 0);
    EXPECT_STREQ(pin, "0000");
    EXPECT_EQ(asked, 1);
  }
}

// The system bus address points at a socket path that does not exist, so List's own connection
// attempt fails and the error must say which bus it was. The previous value is restored, or the
// variable removed, so that later tests see the environment they started with.
TEST(BluezClientNoBus, UnreachableBusIsAnErrorThatSaysWhat) {
  const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::string saved = previous ? previous : "";
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/fernlink-bus", 1);
  Client client;
  std::string error;
  std::vector<Adapter> adapters;
  std::vector<Device> devices;
  EXPECT_FALSE(client.List(&adapters, &devices, &error));
  EXPECT_NE(error.find("system bus"), std::string::npos) << error;
  if (previous) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
  } else {
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
}

}  // namespace
}  // namespace bluez
