// The phone table on the comm servers' indications and port removals, and
// what the attached clients receive of it.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "conman/manager_fixture_for_tests.h"

namespace conman {
namespace {

using ovcomm::WM_ovCommConnectInd;
using ovcomm::WM_ovCommDeviceKnownInd;
using ovcomm::WM_ovCommDisconnectInd;

// A whole connect text whose pipe-separated fields the first test checks, in order, against
// ComPort, Manufacturer, Model, IMEI, LinkFlags, BaudRate and PhoneType.
constexpr const char* kNokiaConnect = "COM5|Nokia|6230i|354321012345678|4|115200|5";

class PublicationTest : public ManagerWithClientsTest {};

// The entry owning the port window starts on port 0 and takes port 5 from the text, so the other
// entry already on port 5 with the same manufacturer and model is freed. The same phone on port 6
// and the unrelated phone on port 3 stay.
TEST_F(PublicationTest, ConnectFillsTheEntryClearsTheSamePhoneOnItsPortAndIsRelayed) {
  const platform::HWND port_window = rec_.NewWindow("COM5 port");
  const platform::HWND server = rec_.NewWindow("server");
  const int32_t stale = AddEntry(5, 4, 0, "Nokia", "6230i");  // the same phone on port 5
  const int32_t other_port = AddEntry(6, 4, 0, "Nokia", "6230i");
  const int32_t entry = AddEntry(0, 4, port_window);
  table().at(entry).ServerWindow = server;
  table().at(entry).RequestState = TestState::kPending;
  const int32_t unrelated = AddEntry(3, 1, 0, "Sony Ericsson", "K800i", "35111");
  // AddEntry hands out slots in call order, so the third entry added lands in slot 2.
  ASSERT_EQ(entry, 2);
  const platform::HWND a = AttachedClient("client a");
  const platform::HWND b = AttachedClient("client b");
  // Drops the attach traffic so that Received below sees only the relay.
  rec_.Clear();

  // Moving the virtual clock first gives a nonzero tick, so the TimeStamp checks below bracket the
  // handling of the post.
  platform::AdvanceVirtualClock(1234);
  const int64_t posted = platform::TickCount();
  PostToManager(WM_ovCommConnectInd, port_window, PutMain(kNokiaConnect));

  const PhoneEntry& e = table().at(entry);
  EXPECT_EQ(e.ComPort, 5);
  EXPECT_EQ(e.Manufacturer, "Nokia");
  EXPECT_EQ(e.Model, "6230i");
  EXPECT_EQ(e.IMEI, "354321012345678");
  EXPECT_EQ(e.LinkFlags, 4u);
  EXPECT_EQ(e.BaudRate, "115200");
  EXPECT_EQ(e.PhoneType, 5);
  EXPECT_EQ(e.RequestState, TestState::kAnswered);
  EXPECT_GE(e.TimeStamp, posted);
  EXPECT_LE(e.TimeStamp, platform::TickCount());
  EXPECT_EQ(e.PortWindow, port_window);
  // The server window set before the indication survives it; the text only fills identity and link
  // fields.
  EXPECT_EQ(e.ServerWindow, server);
  EXPECT_TRUE(table().at(stale).IsFree());
  EXPECT_EQ(table().at(other_port).ComPort, 6) << "the same phone on another port stays";
  EXPECT_EQ(table().at(unrelated).IMEI, "35111");
  for (const platform::HWND client : {a, b}) {
    const auto relayed = Received(client, WM_ovCommConnectInd);
    ASSERT_EQ(relayed.size(), 1u) << client;
    // Clients see the manager's window as sender, not the port window the indication came from.
    EXPECT_EQ(relayed[0].wparam, m().hwnd());
    EXPECT_EQ(ClientText(relayed[0]), kNokiaConnect);
  }
}

// "COM0", empty name fields and zero baud and type in the text leave the entry's stored values in
// place. Only the identity field is always overwritten.
TEST_F(PublicationTest, ConnectKeepsNamesAndPortTheTextLeavesEmpty) {
  const platform::HWND port_window = rec_.NewWindow("port");
  const int32_t entry = AddEntry(9, 8, port_window, "Sony Ericsson", "K800i", "old");
  table().at(entry).BaudRate = "57600";
  PostToManager(WM_ovCommConnectInd, port_window, PutMain("COM0|||35999|8|0|0"));
  const PhoneEntry& e = table().at(entry);
  EXPECT_EQ(e.ComPort, 9);
  EXPECT_EQ(e.Manufacturer, "Sony Ericsson");
  EXPECT_EQ(e.Model, "K800i");
  EXPECT_EQ(e.IMEI, "35999") << "the identity is always taken";
  EXPECT_EQ(e.BaudRate, "57600");
  EXPECT_EQ(e.PhoneType, 3) << "from the manufacturer kept";
}

// A connect whose IMEI matches an entry that has kLinkNokia set and the same USB link merges that
// entry in. The connecting entry takes its link flags, NokiaValue and DeviceName, and the source
// slot is freed. Entries with the same IMEI on another link, or on the same link with another
// IMEI, stay.
TEST_F(PublicationTest, NokiaPhoneTakesOverTheNokiaLayersEntriesOfItsLinkAndIdentity) {
  const platform::HWND port_window = rec_.NewWindow("port");
  const int32_t entry = AddEntry(0, 4, port_window);
  const int32_t layer = AddEntry(0, kLinkNokia | kLinkUsb, 0, "Nokia", "6230i", "354321012345678");
  table().at(layer).NokiaValue = 7;
  table().at(layer).DeviceName = "Nokia 6230i (USB)";
  const int32_t other_link =
      AddEntry(0, kLinkNokia | kLinkBluetooth, 0, "Nokia", "6230i", "354321012345678");
  const int32_t other_phone = AddEntry(0, kLinkNokia | kLinkUsb, 0, "Nokia", "6230i", "35000");

  PostToManager(WM_ovCommConnectInd, port_window, PutMain(kNokiaConnect));

  const PhoneEntry& e = table().at(entry);
  EXPECT_EQ(e.LinkFlags, kLinkNokia | kLinkUsb);
  EXPECT_EQ(e.NokiaValue, 7);
  EXPECT_EQ(e.DeviceName, "Nokia 6230i (USB)");
  EXPECT_TRUE(table().at(layer).IsFree());
  EXPECT_FALSE(table().at(other_link).IsFree());
  EXPECT_FALSE(table().at(other_phone).IsFree());
}

// Both registry values are seeded first so the test can see them rewritten. Only the entry with
// link flags 8 writes under its address; the other entry's address gets no key at all.
TEST_F(PublicationTest, BluetoothPhoneConnectingRewritesLastseenAndMmOfItsAddress) {
  const std::string key = std::string(ovcomm::kCommServerKey) + "\\Devices\\563412EE0200";
  common::WriteRegValue(common::kHkeyCurrentUser, key, "mm", "Old\\Phone");
  common::WriteRegValue(common::kHkeyCurrentUser, key, "lastseen", "2020-01-01 00:00:00");
  const platform::HWND bt_window = rec_.NewWindow("bt port");
  const int32_t bt = AddEntry(12, 8, bt_window);
  table().at(bt).BdAddress = "563412EE0200";
  const platform::HWND usb_window = rec_.NewWindow("usb port");
  const int32_t usb = AddEntry(4, 4, usb_window);
  table().at(usb).BdAddress = "AABBCCDDEEFF";  // not a Bluetooth link: nothing written

  PostToManager(WM_ovCommConnectInd, bt_window, PutMain("COM12|Nokia|6230i|3543|8|115200|5"));
  PostToManager(WM_ovCommConnectInd, usb_window, PutMain("COM4|Siemens|S65|3542|4|115200|1"));

  EXPECT_EQ(common::ReadRegValue(common::kHkeyCurrentUser, key, "mm"), "Nokia\\6230i");
  EXPECT_EQ(common::ReadRegValue(common::kHkeyCurrentUser, key, "lastseen"), "2026-12-13 18:45:20");
  // The empty value name only asks whether the key itself exists.
  EXPECT_FALSE(common::RegKeyExists(common::kHkeyCurrentUser,
                                    std::string(ovcomm::kCommServerKey) + "\\Devices\\AABBCCDDEEFF",
                                    ""));
}

// The disconnect text is passed on as the server wrote it. It is never rebuilt from the entry,
// which is why a connect-shaped text works here.
TEST_F(PublicationTest, DisconnectEmptiesTheIdentityKeepsPortAndWindowsAndRelaysTheServersText) {
  const platform::HWND port_window = rec_.NewWindow("port");
  const platform::HWND server = rec_.NewWindow("server");
  const int32_t entry = AddEntry(5, 4, port_window, "Nokia", "6230i", "354321012345678");
  PhoneEntry& before = table().at(entry);
  before.ServerWindow = server;
  before.BaudRate = "115200";
  before.BdAddress = "563412EE0200";
  before.DeviceName = "Nokia 6230i";
  const platform::HWND client = AttachedClient("client");
  rec_.Clear();

  PostToManager(WM_ovCommDisconnectInd, port_window, PutMain(kNokiaConnect));

  const PhoneEntry& e = table().at(entry);
  // Concatenating all cleared strings checks in one comparison that each of them is empty.
  EXPECT_EQ(e.Manufacturer + e.Model + e.IMEI + e.BaudRate + e.BdAddress + e.DeviceName, "");
  EXPECT_EQ(e.ComPort, 5);
  EXPECT_EQ(e.LinkFlags, 4u);
  EXPECT_EQ(e.PortWindow, port_window);
  EXPECT_EQ(e.ServerWindow, server);
  const auto relayed = Received(client, WM_ovCommDisconnectInd);
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_EQ(ClientText(relayed[0]), kNokiaConnect);
}

// A termination always clears the port window, but it clears the server window only when that
// window no longer exists. The identity fields stay in both cases.
TEST_F(PublicationTest, ClosedPortLosesItsPortWindowAndAServerWindowThatIsGone) {
  const platform::HWND live_port = rec_.NewWindow("port 1");
  const platform::HWND live_server = rec_.NewWindow("server 1");
  const platform::HWND dead_port = rec_.NewWindow("port 2");
  const platform::HWND dead_server = rec_.NewWindow("server 2");
  const int32_t kept = AddEntry(5, 4, live_port, "Nokia", "6230i", "3543");
  table().at(kept).ServerWindow = live_server;
  const int32_t lost = AddEntry(6, 4, dead_port, "Siemens", "S65", "3542");
  table().at(lost).ServerWindow = dead_server;
  // Destroying the second server window before the indications is what separates the two outcomes.
  ASSERT_TRUE(platform::DestroyWindow(dead_server));
  const platform::HWND client = AttachedClient("client");
  rec_.Clear();

  PostToManager(ovcomm::WM_ovCommTerminatedInd, live_port, 0);
  PostToManager(ovcomm::WM_ovCommTerminatedInd, dead_port, 0);

  EXPECT_EQ(table().at(kept).PortWindow, 0);
  EXPECT_EQ(table().at(kept).ServerWindow, live_server);
  EXPECT_EQ(table().at(kept).Manufacturer, "Nokia");
  EXPECT_EQ(table().at(lost).PortWindow, 0);
  EXPECT_EQ(table().at(lost).ServerWindow, 0);
  EXPECT_EQ(table().at(lost).IMEI, "3542");
  EXPECT_TRUE(rec_.To(client).empty()) << "1412 carries no text: nothing to relay";
}

// The first two posts come from a window no entry holds, and the third from a null window; none of
// them may touch the table or reach the client.
TEST_F(PublicationTest, IndicationForAPortWindowNoEntryHoldsIsDropped) {
  const platform::HWND known = rec_.NewWindow("port");
  const platform::HWND stranger = rec_.NewWindow("stranger");
  const int32_t entry = AddEntry(5, 4, known, "Siemens", "S65", "3542");
  const platform::HWND client = AttachedClient("client");
  rec_.Clear();

  PostToManager(WM_ovCommConnectInd, stranger, PutMain(kNokiaConnect));
  PostToManager(WM_ovCommDisconnectInd, stranger, PutMain(kNokiaConnect));
  PostToManager(WM_ovCommConnectInd, 0, PutMain(kNokiaConnect));

  EXPECT_EQ(table().at(entry).Manufacturer, "Siemens");
  EXPECT_EQ(table().at(entry).PortWindow, known);
  EXPECT_TRUE(rec_.To(client).empty());
}

// References no writer gives: each reads nothing, changes nothing and is
// not relayed.
TEST_F(PublicationTest, BadReferencesReadNothing) {
  // Each case below posts a reference the manager must refuse.
  const platform::HWND port_window = rec_.NewWindow("port");
  const int32_t entry = AddEntry(5, 4, port_window, "Siemens", "S65", "3542");
  const platform::HWND client = AttachedClient("client");
  // Readable text at offset 0 means a case that wrongly decoded to offset 0 would show up as a
  // changed IMEI.
  PutMain(kNokiaConnect);  // something readable lies at offset 0
  rec_.Clear();
  const struct {
    const char* name;
    int32_t lparam;
  } cases[] = {
      {"odd offset", 0x00010001},
      {"no length", 0x00000010},
      {"negative, an even offset inside the mapping", -2},
      {"the server's nothing written", ovcomm::kErrNothing},
      {"longest length with the sign bit", static_cast<int32_t>(0x80000000u)},
  };
  // Each bad reference must read as empty when called directly, and as a connect indication it
  // must leave the entry's IMEI and link flags unchanged.
  for (const auto& c : cases) {
    EXPECT_EQ(m().ReadStringFromMemMappedFile(c.lparam), "") << c.name;
    PostToManager(WM_ovCommConnectInd, port_window, c.lparam);
    EXPECT_EQ(table().at(entry).IMEI, "3542") << c.name;
    EXPECT_EQ(table().at(entry).LinkFlags, 4u) << c.name;
  }
  // No case may reach the client, so one check after the loop covers all of them.
  EXPECT_TRUE(rec_.To(client).empty());
}

// Opens the main channel with only 64 bytes so that references which would fit a normal-sized
// mapping fall outside this one.
class PublicationSmallMainChannelTest : public ManagerWithClientsTest {
 protected:
  // "ovCommMain" made by someone else, far smaller than any reference
  // can reach past, before the manager opens it.
  void SetUp() override {
    small_ = std::make_unique<common::cMemMappedFile>();
    small_->FileMapName = ovcomm::kMainChannel;
    small_->filesize = 64;
    // The small mapping has to be made before the base SetUp starts the manager, so that the
    // manager opens this mapping and not a new one.
    ASSERT_EQ(small_->CreateFile(), -2);
    ManagerWithClientsTest::SetUp();
  }
  std::unique_ptr<common::cMemMappedFile> small_;
};

TEST_F(PublicationSmallMainChannelTest, AReferencePastTheMappingsEndReadsNothing) {
  ASSERT_EQ(small_->MemWrite(std::string("COM5|Nokia")), 0);
  // Offset 0 and length 10 cover exactly the ten written characters, so this read succeeds. The
  // next three are expected to read nothing because they reach past the 64-byte mapping: through a
  // long length, from an offset near the end, and from a far offset.
  EXPECT_EQ(m().ReadStringFromMemMappedFile(*ovcomm::PackTextRef(0, 10)), "COM5|Nokia");
  EXPECT_EQ(m().ReadStringFromMemMappedFile(*ovcomm::PackTextRef(0, 33)), "");
  EXPECT_EQ(m().ReadStringFromMemMappedFile(*ovcomm::PackTextRef(62, 2)), "");
  EXPECT_EQ(m().ReadStringFromMemMappedFile(*ovcomm::PackTextRef(0x8000, 1)), "");
}

// Removing the entry on port 7 posts two WM_ovCommQuit messages to its port window and sends one
// disconnect notice to each client. The entry on port 8 is left alone.
TEST_F(PublicationTest, VanishedPortIsQuitTwiceAnnouncedToEveryClientAndFreed) {
  const platform::HWND port_window = rec_.NewWindow("COM7 port");
  const int32_t gone = AddEntry(7, 4, port_window, "Sony Ericsson", "K800i", "35111");
  const int32_t stays = AddEntry(8, 4, 0, "Siemens", "S65", "3542");
  const platform::HWND a = AttachedClient("client a");
  const platform::HWND b = AttachedClient("client b");
  rec_.Clear();
  const int64_t before = platform::TickCount();

  m().RemovePhoneWithThisComport(7, ovcomm::QuitMode::kQuitNow);
  EXPECT_GE(platform::TickCount() - before, 10) << "10 ms between the two quits";
  // Settle lets posted messages reach the recorder before they are counted.
  Settle();

  const auto quits = Received(port_window, ovcomm::WM_ovCommQuit);
  ASSERT_EQ(quits.size(), 2u);
  for (const auto& q : quits) {
    EXPECT_EQ(q.wparam, m().hwnd());
    EXPECT_EQ(q.lparam, ovcomm::ToLParam(ovcomm::QuitMode::kQuitNow));
  }
  for (const platform::HWND client : {a, b}) {
    const auto notices = Received(client, WM_ovCommDisconnectInd);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].wparam, m().hwnd());
    // The notice is built from the entry, with port, names, IMEI and link flags only: five fields,
    // where the connect text had seven.
    EXPECT_EQ(ClientText(notices[0]), "COM7|Sony Ericsson|K800i|35111|4");
  }
  EXPECT_TRUE(table().at(gone).IsFree());
  EXPECT_EQ(table().at(stays).ComPort, 8);
}

// Port 0 means no port. Removing "port 0" must not sweep away the entries that simply have none.
TEST_F(PublicationTest, NoPortVanishingRemovesTheDevicesWithoutPort) {
  const int32_t device = AddEntry(0, kLinkBluetooth | kLinkNotPaired, 0, "Nokia", "6230i");
  m().RemovePhoneWithThisComport(0, ovcomm::QuitMode::kRestartCountdown);
  EXPECT_FALSE(table().at(device).IsFree());
}

// On attach the client first gets a confirmation with zero parameters, then one message per slot
// in slot order. Here a live entry gives ConnectInd, while the cleared slot and the unpaired
// device each give DeviceKnownInd.
TEST_F(PublicationTest, AttachingClientGetsEverySlotTheFreeOneAsKnownDeviceOnCom0) {
  const platform::HWND port_window = rec_.NewWindow("port");
  const int32_t live = AddEntry(3, 4, port_window, "Sony Ericsson", "K800i", "35111");
  table().at(live).BaudRate = "115200";
  table().at(live).PhoneType = 3;
  const int32_t free_slot = AddEntry(9, 1, 0);
  const int32_t unpaired = AddEntry(0, kLinkBluetooth | kLinkNotPaired, 0);
  table().at(unpaired).BdAddress = "563412EE0200";
  table().at(free_slot).Clear();
  // A cleared slot still counts in the table's size, which is why the free slot is announced.
  ASSERT_EQ(table().size(), 3);

  const platform::HWND client = rec_.NewWindow("client");
  PostToManager(ovcomm::WM_ovCommAttach, client, 0);
  Settle();

  const auto got = rec_.To(client);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].msg, ovcomm::WM_ovCommAttachCfm);
  EXPECT_EQ(got[0].wparam, 0);
  EXPECT_EQ(got[0].lparam, 0);
  EXPECT_EQ(got[1].msg, WM_ovCommConnectInd);
  EXPECT_EQ(ClientText(got[1]), "COM3|Sony Ericsson|K800i|35111|4|115200|3");
  EXPECT_EQ(got[2].msg, WM_ovCommDeviceKnownInd);
  // A free slot is sent with every field empty or zero.
  EXPECT_EQ(ClientText(got[2]), "COM0||||0|0|0");
  EXPECT_EQ(got[3].msg, WM_ovCommDeviceKnownInd);
  // The phone type comes from the address's maker prefix.
  EXPECT_EQ(ClientText(got[3]), "COM0|||563412EE0200|1032|0|5");
  // The phone type worked out for the message is also stored in the entry.
  EXPECT_EQ(table().at(unpaired).PhoneType, 5);
  // Index 0 is skipped because the confirmation carries 0, not the manager's window, as sender.
  for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i].wparam, m().hwnd());
}

// Which entries count as connected (1475) for a client and which only as
// known (1474).
TEST_F(PublicationTest, ConnectedOnlyWithPortWindowPortAndAUsableLink) {
  const platform::HWND port_window = rec_.NewWindow("port");
  const struct {
    const char* name;
    int32_t port;
    uint32_t flags;
    platform::HWND window;
    uint32_t expected;
  } cases[] = {
      {"live port", 4, kLinkUsb, port_window, WM_ovCommConnectInd},
      {"no port window", 4, kLinkUsb, 0, WM_ovCommDeviceKnownInd},
      {"no port", 0, kLinkUsb, port_window, WM_ovCommDeviceKnownInd},
      {"not paired", 4, kLinkBluetooth | kLinkNotPaired, port_window, WM_ovCommDeviceKnownInd},
      {"in range only", 4, kLinkBluetooth | kLinkInRangeOnly, port_window, WM_ovCommDeviceKnownInd},
      {"paired Bluetooth", 4, kLinkBluetooth, port_window, WM_ovCommConnectInd},
  };
  // The entries take slots in case order, and replies follow slot order, so reply i is checked
  // against case i.
  for (const auto& c : cases) AddEntry(c.port, c.flags, c.window, "Nokia", "6230i");
  const platform::HWND client = AttachedClient("client");
  rec_.Clear();

  PostToManager(ovcomm::WM_ovCommListDevices, client, 0);  // the whole table again
  const auto got = rec_.To(client);
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].msg, cases[i].expected) << cases[i].name;

  // One entry alone, as a new slot is sent.
  rec_.Clear();
  // Slot 3 holds the "not paired" case, so exactly one DeviceKnownInd comes back.
  m().IssueAllDevices(client, 3);
  Settle();
  ASSERT_EQ(rec_.To(client).size(), 1u);
  EXPECT_EQ(rec_.To(client)[0].msg, WM_ovCommDeviceKnownInd);
}

// A window that never attached gets nothing, whether it asks by message or the manager is called
// directly.
TEST_F(PublicationTest, TableIsSentOnlyToAttachedClients) {
  AddEntry(4, kLinkUsb, 0, "Nokia", "6230i");
  const platform::HWND stranger = rec_.NewWindow("stranger");
  PostToManager(ovcomm::WM_ovCommListDevices, stranger, 0);
  m().IssueAllDevices(stranger, 0);
  Settle();
  EXPECT_TRUE(rec_.To(stranger).empty());
}

// A text longer than kMaxTextChars is cut to that many characters. Reading it back through the
// client's out channel yields the cut prefix.
TEST_F(PublicationTest, TextsLongerThanOneReferenceCarriesAreCut) {
  const platform::HWND client = AttachedClient("client");
  AttachedApps& apps = m().apps();
  common::cMemMappedFile* out = apps.OutputOf(apps.GetAttachedAppIndex(client));
  ASSERT_NE(out, nullptr);
  const std::string text(ovcomm::kMaxTextChars + 100, 'x');
  const int32_t packed = m().WriteToMemMappedFile(*out, text);
  const ovcomm::TextRef ref = ovcomm::UnpackTextRef(packed);
  EXPECT_EQ(ref.length, ovcomm::kMaxTextChars);
  std::string back;
  ASSERT_EQ(ovcomm::ReadTextRef(ovcomm::ClientOutChannel(client), packed, &back), 0);
  EXPECT_EQ(back, text.substr(0, ovcomm::kMaxTextChars));
  // An empty text writes nothing and gives 0 in place of a packed reference.
  EXPECT_EQ(m().WriteToMemMappedFile(*out, ""), 0) << "nothing written, no reference";
}

// The relay gives clients the very characters the comm server wrote, also
// those above ASCII (a phone's bytes, one character each).
TEST_F(PublicationTest, RelayKeepsTheServersCharacters) {
  const platform::HWND port_window = rec_.NewWindow("port");
  AddEntry(5, 4, port_window);
  const platform::HWND client = AttachedClient("client");
  rec_.Clear();
  // The two escaped bytes above ASCII must come back unchanged, each as one character.
  const std::string text = "COM5|Sony Ericsson|W\xE9\xFF|35|4|115200|3";
  PostToManager(WM_ovCommConnectInd, port_window, PutMain(text));
  const auto relayed = Received(client, WM_ovCommConnectInd);
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_EQ(ClientText(relayed[0]), text);
}

}  // namespace
}  // namespace conman
