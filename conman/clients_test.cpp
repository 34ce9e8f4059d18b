// Client programs on the manager: attachment, detachment and open requests.
#include <gtest/gtest.h>

#include <string>

#include "common/ovcomm_protocol.h"
#include "conman/manager_fixture_for_tests.h"
#include "platform/shared_memory.h"

namespace conman {
namespace {

using ovcomm::WM_ovCommOpen;
using ovcomm::WM_ovCommOpenCfm;

// Used both as an entry's identity and as the text for open-by-id requests.
constexpr const char* kImei = "354321012345678";

class ClientsTest : public ManagerWithClientsTest {
 protected:
  // The manager's refusals (1378) a client received, as their codes.
  std::vector<int32_t> Refusals(platform::HWND client) const {
    std::vector<int32_t> codes;
    // Each refusal carries the client window as wparam and the code as lparam.
    for (const fltest::Message& x : Received(client, WM_ovCommOpenCfm)) {
      EXPECT_EQ(x.wparam, client);
      codes.push_back(x.lparam);
    }
    return codes;
  }
};

TEST_F(ClientsTest, AttachKeepsTheNameAndAnAttachWithoutNameHasNone) {
  const platform::HWND named = AttachedClient("client 1", "Keytap");
  const platform::HWND nameless = AttachedClient("client 2");
  AttachedApps& apps = m().apps();
  ASSERT_EQ(apps.size(), 2);
  EXPECT_EQ(apps.at(apps.GetAttachedAppIndex(named)).Name, "Keytap");
  EXPECT_EQ(apps.at(apps.GetAttachedAppIndex(nameless)).Name, "");
}

// One window attached twice has two rows. With both set to port 5, a connect indication reaches it
// twice. One detach frees both rows, answers once with 0/0, and sends one close per row; after
// that, a disconnect indication reaches nothing.
TEST_F(ClientsTest, TwoAttachmentsOfOneWindowGetEveryIndicationTwiceUntilOneDetach) {
  const platform::HWND port_window = rec_.NewWindow("COM5 port");
  AddEntry(5, 4, port_window, "Nokia", "6230i", kImei);
  const platform::HWND client = AttachedClient("client");
  PostToManager(ovcomm::WM_ovCommAttach, client, 0);
  ASSERT_EQ(m().apps().size(), 2);
  // The rows are given the port directly, as if each had opened COM5.
  m().apps().at(0).Port = 5;
  m().apps().at(1).Port = 5;
  rec_.Clear();

  const std::string text = "COM5|Nokia|6230i|354321012345678|4|115200|5";
  PostToManager(ovcomm::WM_ovCommConnectInd, port_window, PutMain(text));
  EXPECT_EQ(Received(client, ovcomm::WM_ovCommConnectInd).size(), 2u);

  PostToManager(ovcomm::WM_ovCommDetach, client, 0);
  EXPECT_EQ(m().apps().size(), 0) << "both rows freed";
  EXPECT_EQ(m().apps().GetAttachedAppIndex(client), -1);
  const auto answers = Received(client, ovcomm::WM_ovCommDetachCfm);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].wparam, 0);
  EXPECT_EQ(answers[0].lparam, 0);
  const auto closes = Received(port_window, ovcomm::WM_ovCommClose);
  ASSERT_EQ(closes.size(), 2u) << "one close per row that had the port open";
  EXPECT_EQ(closes[0].wparam, 0);
  EXPECT_EQ(closes[0].lparam, 0);

  rec_.Clear();
  PostToManager(ovcomm::WM_ovCommDisconnectInd, port_window, PutMain(text));
  EXPECT_TRUE(rec_.To(client).empty());
}

TEST_F(ClientsTest, DetachOfAWindowNotAttachedIsIgnored) {
  const platform::HWND attached = AttachedClient("client");
  const platform::HWND stranger = rec_.NewWindow("stranger");
  PostToManager(ovcomm::WM_ovCommDetach, stranger, 0);
  EXPECT_TRUE(rec_.To(stranger).empty());
  EXPECT_EQ(m().apps().GetAttachedAppIndex(attached), 0);
}

// Destroying the window is enough: the next attachment drops the dead client's rows and releases
// its output mapping, while the live client's row stays.
TEST_F(ClientsTest, RowsOfAClientWhoseWindowIsGoneAreDroppedAtTheNextAttachment) {
  AddEntry(5, 4, 0, "Nokia", "6230i", kImei);
  const platform::HWND gone = AttachedClient("client that dies");
  const platform::HWND stays = AttachedClient("client that stays");
  const std::string gone_mapping = ovcomm::ClientOutChannel(gone);
  ASSERT_TRUE(platform::shm::Exists(gone_mapping)) << "the table was sent to it";
  ASSERT_TRUE(platform::DestroyWindow(gone));

  AttachedClient("new client");
  EXPECT_EQ(m().apps().GetAttachedAppIndex(gone), -1);
  EXPECT_GE(m().apps().GetAttachedAppIndex(stays), 0);
  EXPECT_FALSE(platform::shm::Exists(gone_mapping)) << "its output mapping is released";
}

// IgnoredPorts names COM5, so opening 5 is refused with kErrNoPort before any server starts.
TEST_F(ClientsTest, OpeningAnIgnoredPortIsRefusedWithoutAServerStart) {
  portdiscovery::GlobalPorts().IgnoredPorts = "COM5;Nokia 6230i";
  const platform::HWND client = AttachedClient("client");
  PostToManager(WM_ovCommOpen, client, 5);
  EXPECT_EQ(Refusals(client), std::vector<int32_t>{ovcomm::kErrNoPort});
  EXPECT_EQ(server_starts_, 0);
}

// A window that never attached is refused with kErrNotAttached for both open forms, and no server
// starts.
TEST_F(ClientsTest, OpenRequestsOfAWindowNotAttachedAreRefused) {
  AddEntry(5, 4, rec_.NewWindow("port"), "Nokia", "6230i", kImei);
  const platform::HWND stranger = rec_.NewWindow("stranger");
  PostToManager(WM_ovCommOpen, stranger, 5);
  PostToManager(ovcomm::WM_ovCommOpenById, stranger, PutMain(kImei));
  EXPECT_EQ(Refusals(stranger),
            (std::vector<int32_t>{ovcomm::kErrNotAttached, ovcomm::kErrNotAttached}));
  EXPECT_EQ(server_starts_, 0);
}

// With a live entry, the port window gets ping, check and then open (with the client as wparam and
// lparam 0); the server gets nothing. The client's row records port 5 and the entry index.
TEST_F(ClientsTest, OpeningAPortWithALiveEntryGoesToItsPortWindow) {
  const platform::HWND port_window = rec_.NewWindow("COM5 port");
  const platform::HWND server = rec_.NewWindow("server");
  const int32_t entry = AddEntry(5, 4, port_window, "Nokia", "6230i", kImei);
  table().at(entry).ServerWindow = server;
  const platform::HWND client = AttachedClient("client");
  rec_.Clear();

  PostToManager(WM_ovCommOpen, client, 5);

  const auto to_port = rec_.To(port_window);
  ASSERT_EQ(to_port.size(), 3u);
  EXPECT_EQ(to_port[0].msg, ovcomm::WM_ovCommPing);
  EXPECT_EQ(to_port[1].msg, ovcomm::WM_ovCommCheckComm);
  EXPECT_EQ(to_port[2].msg, WM_ovCommOpen);
  EXPECT_EQ(to_port[2].wparam, client);
  EXPECT_EQ(to_port[2].lparam, 0);
  EXPECT_TRUE(rec_.To(server).empty());
  EXPECT_TRUE(Refusals(client).empty());
  const AttachedApp& row = m().apps().at(m().apps().GetAttachedAppIndex(client));
  EXPECT_EQ(row.Port, 5);
  EXPECT_EQ(row.EntryIndex, entry);
}

// The IMEI picks the second entry even though another entry comes first. Unlike opening by port,
// only the open message is forwarded, with no ping or check first.
TEST_F(ClientsTest, OpeningByImeiWithALivePortWindowGoesStraightThere) {
  const platform::HWND port_window = rec_.NewWindow("COM5 port");
  const platform::HWND server = rec_.NewWindow("server");
  AddEntry(3, 4, 0, "Siemens", "S65", "3542");
  const int32_t entry = AddEntry(5, 4, port_window, "Nokia", "6230i", kImei);
  table().at(entry).ServerWindow = server;
  const platform::HWND client = AttachedClient("client");
  rec_.Clear();

  PostToManager(ovcomm::WM_ovCommOpenById, client, PutMain(kImei));

  const auto to_port = rec_.To(port_window);
  ASSERT_EQ(to_port.size(), 1u);
  EXPECT_EQ(to_port[0].msg, WM_ovCommOpen);
  EXPECT_EQ(to_port[0].wparam, client);
  EXPECT_TRUE(rec_.To(server).empty()) << "no new 1361";
  EXPECT_EQ(server_starts_, 0);
  EXPECT_TRUE(Refusals(client).empty());
  const AttachedApp& row = m().apps().at(m().apps().GetAttachedAppIndex(client));
  EXPECT_EQ(row.Port, 5);
  EXPECT_EQ(row.EntryIndex, entry);
}

TEST_F(ClientsTest, OpenByIdRefusals) {
  AddEntry(5, 4, rec_.NewWindow("port"), "Nokia", "6230i", kImei);
  const platform::HWND client = AttachedClient("client");
  const struct {
    const char* name;
    platform::LPARAM lparam;
    int32_t code;
  } cases[] = {
      {"no position", 0, ovcomm::kErrNoId},
      {"a position that reads nothing", 0x00010001, ovcomm::kErrNoId},
      {"an identity no entry has", PutMain("999999999999999"), ovcomm::kErrNothing},
  };
  // rec_ is cleared for each case, so each case should give exactly one refusal with its own code.
  for (const auto& c : cases) {
    rec_.Clear();
    PostToManager(ovcomm::WM_ovCommOpenById, client, c.lparam);
    EXPECT_EQ(Refusals(client), std::vector<int32_t>{c.code}) << c.name;
  }
  EXPECT_EQ(server_starts_, 0);
}

// An unpaired Bluetooth entry reached by its address is refused with kErrNothing, and ovBTPair is
// started for it instead of a server.
TEST_F(ClientsTest, OpeningAnUnpairedBluetoothPhoneByAddressStartsPairingInstead) {
  const int32_t entry = AddEntry(0, kLinkBluetooth | kLinkNotPaired, 0, "Nokia", "6230i");
  table().at(entry).BdAddress = "563412EE0200";
  const platform::HWND client = AttachedClient("client");

  PostToManager(ovcomm::WM_ovCommOpenById, client, PutMain("563412EE0200"));

  EXPECT_EQ(Refusals(client), std::vector<int32_t>{ovcomm::kErrNothing});
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_NE(started_[0].program.find("ovBTPair"), std::string::npos) << started_[0].program;
  // Arguments: the address, 0, and the manager's window handle in decimal.
  EXPECT_EQ(started_[0].arguments, "563412EE0200 0 " + std::to_string(m().hwnd()));
  EXPECT_EQ(server_starts_, 0);
}

// A port that no comm server takes: the client is told so instead of
// waiting for an answer that never comes.
TEST_F(ClientsTest, OpeningAPortNoServerTakesAnswersOpenFailed) {
  const platform::HWND client = AttachedClient("client");
  PostToManager(WM_ovCommOpen, client, 9);
  // The wait is allowed kServerReadyWaitMs plus a second, so it outlasts the manager's own wait
  // for a server to be ready.
  ASSERT_TRUE(rec_.WaitFor(client, WM_ovCommOpenCfm, kServerReadyWaitMs + 1000).has_value());
  EXPECT_EQ(server_starts_, 1);
  EXPECT_EQ(Refusals(client), std::vector<int32_t>{ovcomm::kErrOpenFailed});
}

}  // namespace
}  // namespace conman
