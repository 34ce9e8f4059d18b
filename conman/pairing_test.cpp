// Pairing and unpairing of Bluetooth devices through the helper programs,
// and the helpers' confirmations.
#include <gtest/gtest.h>

#include <string>

#include "common/ovcomm_protocol.h"
#include "conman/manager_fixture_for_tests.h"

namespace conman {
namespace {

// A Bluetooth address as the table holds it: twelve hex digits, no separators.
constexpr const char* kAddress = "563412EE0200";

class PairingTest : public ManagerWithClientsTest {
 protected:
  // A Bluetooth device without port, as the search helper reports it.
  int32_t AddUnpaired(const std::string& address) {
    // An unpaired Bluetooth row with no port.
    const int32_t i = AddEntry(0, kLinkBluetooth | kLinkNotPaired, 0, "Nokia", "6230i");
    table().at(i).BdAddress = address;
    return i;
  }
  // The manager's window handle as text; each helper gets it last on its command line, to post its
  // confirmation back.
  std::string Hwnd() const { return std::to_string(manager_->hwnd()); }
};

TEST_F(PairingTest, ClientsPairingRequestStartsThePairingProgramAndIsConfirmed) {
  AddUnpaired("0A0B0C0D0E0F");
  // Two unpaired rows: the request must pick the one whose address it names.
  AddUnpaired(kAddress);
  const platform::HWND client = AttachedClient("client");
  rec_.Clear();

  // The address goes in the lparam through PutMain; the client's window is the wparam.
  PostToManager(ovcomm::WM_ovCommPairReq, client, PutMain(kAddress));

  ASSERT_EQ(started_.size(), 1u);
  EXPECT_NE(started_[0].program.find("ovBTPair"), std::string::npos) << started_[0].program;
  // ovBTPair gets "<address> 0 <hwnd>" and is started with show mode 10.
  EXPECT_EQ(started_[0].arguments, std::string(kAddress) + " 0 " + Hwnd());
  EXPECT_EQ(started_[0].show, 10) << "the program's own show mode";
  const auto confirmations = Received(client, ovcomm::WM_ovCommPairCfm);
  ASSERT_EQ(confirmations.size(), 1u);
  // The client is confirmed at once with 0 and 0, before the helper reports back.
  EXPECT_EQ(confirmations[0].wparam, 0);
  EXPECT_EQ(confirmations[0].lparam, 0);
}

TEST_F(PairingTest, PairingRequestsWithoutAKnownAddress) {
  AddUnpaired(kAddress);
  const platform::HWND client = AttachedClient("client");
  rec_.Clear();

  // An lparam of 0 names nothing: the client gets no message at all.
  PostToManager(ovcomm::WM_ovCommPairReq, client, 0);
  EXPECT_TRUE(rec_.To(client).empty()) << "no position: nothing at all";

  // A nonzero lparam that reads as no text is refused by echoing the request to the client with
  // kErrNoId.
  PostToManager(ovcomm::WM_ovCommPairReq, client, 0x00010001);  // reads nothing
  const auto refusals = Received(client, ovcomm::WM_ovCommPairReq);
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_EQ(refusals[0].wparam, client);
  EXPECT_EQ(refusals[0].lparam, ovcomm::kErrNoId);

  rec_.Clear();
  // A readable address that no row has: no answer and no helper.
  PostToManager(ovcomm::WM_ovCommPairReq, client, PutMain("112233445566"));
  EXPECT_TRUE(rec_.To(client).empty()) << "an address not in the table gets no answer";
  EXPECT_TRUE(started_.empty());
}

TEST_F(PairingTest, PairingConfirmationGivesEveryEntryOfTheAddressItsPort) {
  const int32_t first = AddUnpaired(kAddress);
  const int32_t second = AddUnpaired(kAddress);
  const int32_t other = AddUnpaired("0A0B0C0D0E0F");
  const int32_t usb = AddEntry(0, kLinkUsb | kLinkNoPort, 0, "Nokia", "6230i");
  // StartPairung keeps the address of the row it was given; the confirmation applies to that
  // address.
  m().StartPairung(first);

  // A confirmation with port 12 sets ComPort 12 and clears kLinkNotPaired on every row with the
  // pairing address, leaving other addresses alone.
  PostToManager(ovcomm::WM_ovCommPairCfm, 0, 12);

  for (const int32_t i : {first, second}) {
    EXPECT_EQ(table().at(i).ComPort, 12) << i;
    EXPECT_EQ(table().at(i).LinkFlags, kLinkBluetooth) << i;
  }
  EXPECT_EQ(table().at(other).ComPort, 0);
  EXPECT_EQ(table().at(other).LinkFlags, kLinkBluetooth | kLinkNotPaired);
  EXPECT_EQ(table().at(usb).ComPort, 0);

  // The pairing address is spent: a late second confirmation changes nothing.
  PostToManager(ovcomm::WM_ovCommPairCfm, 0, 13);
  EXPECT_EQ(table().at(first).ComPort, 12);
  EXPECT_EQ(table().at(usb).ComPort, 0) << "entries without address never match";
}

TEST_F(PairingTest, FailedPairingLeavesTheEntryUnchanged) {
  const int32_t entry = AddUnpaired(kAddress);
  m().StartPairung(entry);
  // A negative confirmation leaves the row as it was.
  PostToManager(ovcomm::WM_ovCommPairCfm, 0, -3);
  EXPECT_EQ(table().at(entry).ComPort, 0);
  EXPECT_EQ(table().at(entry).LinkFlags, kLinkBluetooth | kLinkNotPaired);
  PostToManager(ovcomm::WM_ovCommPairCfm, 0, 12);
  EXPECT_EQ(table().at(entry).ComPort, 0) << "the failure ended the pairing";
}

TEST_F(PairingTest, UnpairingStartsTheSearchHelperAndItsConfirmationMarksEveryEntry) {
  const int32_t first = AddEntry(12, kLinkBluetooth, 0, "Nokia", "6230i");
  const int32_t second = AddEntry(14, kLinkBluetooth | kLinkInRangeOnly, 0, "Nokia", "6230i");
  const int32_t other = AddEntry(15, kLinkBluetooth, 0, "Nokia", "6230i");
  table().at(first).BdAddress = kAddress;
  table().at(second).BdAddress = kAddress;
  table().at(other).BdAddress = "0A0B0C0D0E0F";

  // UnPair starts the ovBT search helper, not ovBTPair, with "unpair <address> <hwnd>" and show
  // mode 1, and returns kOk.
  EXPECT_EQ(m().UnPair(first), ovcomm::kOk);
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_NE(started_[0].program.find("ovBT"), std::string::npos) << started_[0].program;
  EXPECT_EQ(started_[0].program.find("ovBTPair"), std::string::npos) << started_[0].program;
  EXPECT_EQ(started_[0].arguments, "unpair " + std::string(kAddress) + " " + Hwnd());
  EXPECT_EQ(started_[0].show, 1);

  // A 0 confirmation adds kLinkNotPaired to every row of the unpaired address and keeps its other
  // bits, such as kLinkInRangeOnly.
  PostToManager(ovcomm::WM_ovCommUnpairCfm, 0, 0);

  EXPECT_EQ(table().at(first).LinkFlags, kLinkBluetooth | kLinkNotPaired);
  EXPECT_EQ(table().at(second).LinkFlags, kLinkBluetooth | kLinkInRangeOnly | kLinkNotPaired);
  EXPECT_EQ(table().at(other).LinkFlags, kLinkBluetooth);
}

TEST_F(PairingTest, FailedUnpairingLeavesTheEntriesAndEndsTheUnpairing) {
  const int32_t entry = AddEntry(12, kLinkBluetooth, 0, "Nokia", "6230i");
  table().at(entry).BdAddress = kAddress;
  m().UnPair(entry);
  PostToManager(ovcomm::WM_ovCommUnpairCfm, 0, -1);
  // After the -1 the unpairing is over, so this later 0 changes nothing.
  PostToManager(ovcomm::WM_ovCommUnpairCfm, 0, 0);
  EXPECT_EQ(table().at(entry).LinkFlags, kLinkBluetooth);
}

TEST_F(PairingTest, AHelperThatCannotStartIsReported) {
  const int32_t entry = AddEntry(12, kLinkBluetooth, 0, "Nokia", "6230i");
  table().at(entry).BdAddress = kAddress;
  // A starter that answers 0 makes the helper count as not started.
  program_pid_ = 0;
  EXPECT_EQ(m().UnPair(entry), ovcomm::kErrNothing);
  EXPECT_EQ(m().UnPair(99), ovcomm::kErrNothing) << "no such entry";
  // Only the first call reached the starter; index 99 is refused before any start.
  EXPECT_EQ(started_.size(), 1u);
}

}  // namespace
}  // namespace conman
