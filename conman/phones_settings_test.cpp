/*
 * Exercises FormPhonesSettings against FakeHost, which holds its own PhoneTable and records each
 * manager call as a short string. A test adds entries, loads a form and drives it with clicks,
 * keys and menu commands. It then checks the rows, widths and menus, the values stored under the
 * comm server key, and the recorded calls. The form reads its settings from the registry when it
 * loads, so a case that changes a stored value builds a new form. The message-box tests run on a
 * virtual clock where time moves only as the loop is pumped, which makes every slide and wait
 * duration exact.
 */
#include "conman/phones_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/lang_files.h"
#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "common/windows_misc.h"
#include "conman/manager.h"
#include "platform/event_loop.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace conman {
namespace {

// Records what the window asked of the manager.
class FakeHost : public PhonesSettingsHost {
 public:
  // Each StartScanThisPort request is kept here, so tests can check the port and mode of every
  // scan whatever their order.
  struct Scan {
    int32_t port;
    uint32_t flags;
    ScanMode mode;
  };

  PhoneTable& Phones() override { return table; }
  int32_t SearchOn() const override { return search_on; }
  void SetSearchOn(int32_t mask) override { search_on = mask; }
  int32_t SearchOnNokia() const override { return search_on_nokia; }
  void SetSearchOnNokia(int32_t mask) override { search_on_nokia = mask; }
  // Search switches are logged as "on <kind>" and "off <kind>" plus " keep"; tests compare either
  // the last entry or the order of the entries.
  void SerialOrUSBOrIR(int32_t kind) override { calls.push_back("on " + std::to_string(kind)); }
  void StopPortsScan(int32_t kind, bool keep) override {
    calls.push_back("off " + std::to_string(kind) + (keep ? " keep" : ""));
  }
  int32_t NokiaLayerVersion() const override { return nokia_version; }
  void SwitchNokiaSearch(int32_t medium, bool on) override {
    calls.push_back("nokia " + std::to_string(medium) + (on ? " on" : " off"));
  }
  bool HelperSearchStarted() const override { return helper_search; }
  int32_t StartScanThisPort(int32_t port, uint32_t flags, ScanMode mode) override {
    scans.push_back({port, flags, mode});
    calls.push_back("scan " + std::to_string(port));
    // The fake always reports index 0; tests check the form's scan requests through scans, not
    // through this result.
    return 0;
  }
  int32_t StartPairung(int32_t index) override {
    calls.push_back("pair " + std::to_string(index));
    return 0;
  }
  int32_t UnPair(int32_t index) override {
    calls.push_back("unpair " + std::to_string(index));
    return 0;
  }
  int32_t InstallDriver(int32_t index, int32_t type, const std::string& file) override {
    calls.push_back("driver " + std::to_string(index) + " " + std::to_string(type) + " " + file);
    // Returning 77 lets a test tell DropFile's result apart from the 0 it gives when nothing is
    // started.
    return 77;
  }
  void SetIgnoredPorts(const std::string& items) override { ignored = items; }
  void ClearPairingAddress() override { ++pairing_address_cleared; }

  // Allocates a table entry and fills the fields the list reads. DeviceName, IMEI and RequestState
  // keep their defaults unless a test sets them.
  int32_t Add(int32_t port, uint32_t flags, const std::string& manufacturer,
              const std::string& model, const std::string& address = "") {
    const int32_t i = table.Allocate();
    PhoneEntry& e = table.at(i);
    e.ComPort = port;
    e.LinkFlags = flags;
    e.Manufacturer = manufacturer;
    e.Model = model;
    e.BdAddress = address;
    return i;
  }

  PhoneTable table;
  // 15 has bits 1, 2, 4 and 8 set, so serial, infrared, USB and Bluetooth are all searched.
  int32_t search_on = 15;
  int32_t search_on_nokia = 0;
  int32_t nokia_version = 0;
  bool helper_search = false;
  std::vector<Scan> scans;
  std::vector<std::string> calls;
  std::string ignored;
  int pairing_address_cleared = 0;
};

class PhonesSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No language file: the built-in English texts.
    common::LangFolders folders;
    folders.program_dir = home_.path() + "/nolang";
    folders.system_language = "EN";
    common::SetLangFoldersForTesting(folders);
    // 6.3 is at or above 6.0, so infrared entries get the modern icon 5.
    common::WinVersionNumber = 6.3F;
  }
  void TearDown() override { common::ResetLangfile(); }

  static void SetCommServer(const std::string& name, const std::string& value) {
    ASSERT_TRUE(
        common::WriteRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, name, value));
  }
  static std::string CommServer(const std::string& name) {
    return common::ReadRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, name);
  }
  // The table indices of the listed rows, in list order.
  static std::vector<int32_t> Listed(const FormPhonesSettings& form) {
    std::vector<int32_t> listed;
    for (const PhoneRow& row : form.rows()) listed.push_back(row.index);
    return listed;
  }
  static int32_t RowOf(const FormPhonesSettings& form, int32_t index) {
    for (size_t r = 0; r < form.rows().size(); ++r) {
      if (form.rows()[r].index == index) return static_cast<int32_t>(r);
    }
    return -1;
  }

  fltest::TempHome home_;
  FakeHost host_;
};

// ShowBT 0 hides the device found in range only, and 1 keeps only the paired one. ShowBT 2, or no
// stored value, lists all three devices.
TEST_F(PhonesSettingsTest, ShowBtDecidesWhichBluetoothDevicesAreListed) {
  const int32_t paired = host_.Add(7, kLinkBluetooth, "Sony Ericsson", "K800i", "0012ee");
  const int32_t not_paired =
      host_.Add(0, kLinkBluetooth | kLinkNotPaired, "Nokia", "6230", "0019b7");
  const int32_t in_range =
      host_.Add(0, kLinkBluetooth | kLinkNotPaired | kLinkInRangeOnly, "Siemens", "S65", "0001e3");
  struct Case {
    const char* stored;  // ShowBT, "" for none
    std::set<int32_t> listed;
  } cases[] = {
      {"0", {paired, not_paired}},
      {"1", {paired}},
      {"2", {paired, not_paired, in_range}},
      {"", {paired, not_paired, in_range}},
  };
  for (const Case& c : cases) {
    SetCommServer("ShowBT", c.stored);
    // A new form is built for each case, because ShowBT is read when the form loads.
    FormPhonesSettings form(host_);
    form.Load(true);
    const std::vector<int32_t> listed = Listed(form);
    EXPECT_EQ(std::set<int32_t>(listed.begin(), listed.end()), c.listed) << "ShowBT " << c.stored;
  }
}

TEST_F(PhonesSettingsTest, IconsByLinkKindAndWhatIsSkipped) {
  struct Case {
    uint32_t flags;
    int32_t search_on;
    const char* show_usb;
    int32_t icon;  // -1: not listed
  } cases[] = {
      {kLinkSerial, 15, "", 6},
      {kLinkSerial, 14, "", -1},
      {kLinkInfrared, 15, "", 5},
      {kLinkInfrared, 13, "", -1},
      {kLinkUsb, 15, "", 1},
      {kLinkUsb | kLinkNoPort, 15, "", 4},
      {kLinkUsb | kLinkNoPort, 15, "0", -1},
      {kLinkUsb, 11, "", -1},
      {kLinkBluetooth, 15, "", 2},
      {kLinkBluetooth | kLinkNotPaired, 15, "", 8},
      {kLinkBluetooth | kLinkInRangeOnly, 15, "", 7},
      {kLinkBluetooth, 7, "", -1},
      {kLinkDrive, 0, "", 3},
  };
  // Each case has its own host with one entry on port 3. A cleared search bit hides its kind: 14
  // lacks 1 (serial), 13 lacks 2 (infrared), 11 lacks 4 (USB) and 7 lacks 8 (Bluetooth). A drive
  // is listed even with mask 0, and a ShowUSB of "0" hides only USB entries without a driver.
  for (const Case& c : cases) {
    FakeHost host;
    host.search_on = c.search_on;
    host.Add(3, c.flags, "Maker", "Model");
    SetCommServer("ShowUSB", c.show_usb);
    FormPhonesSettings form(host);
    form.Load(true);
    if (c.icon < 0) {
      EXPECT_TRUE(form.rows().empty()) << c.flags << " " << c.search_on;
    } else {
      ASSERT_EQ(form.rows().size(), 1u) << c.flags << " " << c.search_on;
      EXPECT_EQ(static_cast<int32_t>(form.rows()[0].icon), c.icon) << c.flags;
      EXPECT_EQ(form.rows()[0].cells[0], "    " + std::to_string(c.icon));
    }
  }
  // An entry of no known kind takes the icon of the row before; entries
  // without manufacturer are not listed.
  FakeHost host;
  host.Add(3, kLinkUsb, "Maker", "A");
  // Flags of no known kind, so this entry takes kUsb from the row before it.
  host.Add(4, 0x40, "Maker", "B");
  // This entry has no manufacturer and is skipped, so two rows remain; their keys, _0 and _1, are
  // the table indices.
  host.Add(5, kLinkSerial, "", "C");
  FormPhonesSettings form(host);
  form.Load(true);
  ASSERT_EQ(form.rows().size(), 2u);
  EXPECT_EQ(form.rows()[1].icon, DeviceIcon::kUsb);
  EXPECT_EQ(form.rows()[0].key, "_0");
  EXPECT_EQ(form.rows()[1].key, "_1");
}

TEST_F(PhonesSettingsTest, ASerialPhoneIsListedOnlyWhileSerialSearchIsOn) {
  const int32_t serial = host_.Add(1, kLinkSerial, "Siemens", "M55");
  host_.Add(5, kLinkUsb, "Nokia", "6230i");
  FormPhonesSettings form(host_);
  form.Load(true);
  ASSERT_NE(RowOf(form, serial), -1);

  // Unticking serial clears bit 1 (15 becomes 14) and stops that search. The row disappears, but
  // the entry stays in the table.
  form.SearchBoxChanged(1, false);
  EXPECT_EQ(host_.search_on, 14);
  EXPECT_EQ(host_.calls.back(), "off 1");
  EXPECT_EQ(RowOf(form, serial), -1);
  EXPECT_EQ(host_.table.at(serial).Manufacturer, "Siemens");  // the entry stays

  form.SearchBoxChanged(1, true);
  EXPECT_EQ(host_.search_on, 15);
  EXPECT_EQ(host_.calls.back(), "on 1");
  EXPECT_NE(RowOf(form, serial), -1);

  // While the window is hidden the boxes do nothing.
  form.SetVisible(false);
  form.SearchBoxChanged(1, false);
  EXPECT_EQ(host_.search_on, 15);
}

TEST_F(PhonesSettingsTest, SelectionFollowsTheDeviceWhenItsRowMoves) {
  host_.Add(9, kLinkUsb, "Sony Ericsson", "W810i");
  const int32_t nokia = host_.Add(4, kLinkUsb, "Nokia", "6230i");
  FormPhonesSettings form(host_);
  form.Load(true);
  // Sorting ascending by the manufacturer cell puts the second entry first, at row 0.
  form.ColumnClick(PhonesColumn::kManufacturer);
  ASSERT_EQ(RowOf(form, nokia), 0);
  form.MouseDownOnRow(0, false, false);

  // Two devices that sort before it come in: its row moves down.
  host_.Add(12, kLinkUsb, "Motorola", "V3");
  host_.Add(13, kLinkUsb, "LG", "U8120");
  // Both new makers sort before the selected one, so after the rebuild its row is 2 and the
  // selection moves with it.
  form.UpdatePhonesList();
  const int32_t row = RowOf(form, nokia);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(form.SelectedRows(), std::vector<int32_t>{row});

  // The same device under another index after the table changed is found by
  // its port and flags.
  host_.table.Clear(nokia);
  const int32_t again = host_.Add(4, kLinkUsb, "Nokia", "6230i");
  host_.table.at(again).IMEI = "35";
  form.UpdatePhonesList();
  EXPECT_EQ(form.SelectedRows(), std::vector<int32_t>{RowOf(form, again)});
}

TEST_F(PhonesSettingsTest, ShiftClickTwoRowsAndTestComTestsBoth) {
  const int32_t usb = host_.Add(4, kLinkUsb, "Nokia", "6230i");
  const int32_t bt = host_.Add(7, kLinkBluetooth, "Sony Ericsson", "K800i", "0012ee");
  host_.Add(1, kLinkSerial, "Siemens", "M55");
  FormPhonesSettings form(host_);
  form.Load(true);
  // No row has a test state yet, so the test column is 0 wide.
  EXPECT_EQ(form.column_widths()[1], 0);

  form.MouseDownOnRow(RowOf(form, usb), false, false);
  // The second argument set to true extends the selection to both rows; the serial phone is left
  // out.
  form.MouseDownOnRow(RowOf(form, bt), true, false);
  ASSERT_EQ(form.SelectedRows().size(), 2u);
  form.MenuCommand(PhonesMenuItem::kTestCom);

  ASSERT_EQ(host_.scans.size(), 2u);
  std::set<int32_t> ports;
  for (const FakeHost::Scan& s : host_.scans) {
    EXPECT_EQ(s.mode, ScanMode::kTestCom);
    ports.insert(s.port);
  }
  EXPECT_EQ(ports, (std::set<int32_t>{4, 7}));
  // The Bluetooth search stops, its servers kept, before the Bluetooth test.
  const auto off = std::find(host_.calls.begin(), host_.calls.end(), "off 8 keep");
  ASSERT_NE(off, host_.calls.end());
  EXPECT_EQ(*(off + 1), "scan 7");
  for (int32_t index : {usb, bt}) {
    EXPECT_EQ(host_.table.at(index).RequestState, TestState::kPending);
    EXPECT_EQ(form.rows()[static_cast<size_t>(RowOf(form, index))].cells[1], "Test ...");
  }
  // A pending state now exists, so the test column takes its 450-twip width.
  EXPECT_EQ(form.column_widths()[1], kTestColumnWidth);

  // The test column after a rebuild: OK, and the error with its state.
  host_.table.at(usb).RequestState = TestState::kAnswered;
  // The failed state is shown as the error word followed by "(3)".
  host_.table.at(bt).RequestState = TestState::kFailed;
  form.UpdatePhonesList();
  EXPECT_EQ(form.rows()[static_cast<size_t>(RowOf(form, usb))].cells[1], "OK");
  EXPECT_EQ(form.rows()[static_cast<size_t>(RowOf(form, bt))].cells[1], "Error (3)");
}

TEST_F(PhonesSettingsTest, RemoveAddsTheDeviceToTheIgnoreTextOnce) {
  // The stored items are separated by a semicolon; the form shows them separated by spaces.
  SetCommServer("Ignore", "COM3;\"Motorola V3\"");
  const int32_t first = host_.Add(4, kLinkUsb, "Nokia", "6230i");
  const int32_t moto = host_.Add(8, kLinkUsb, "Motorola", "V3");
  FormPhonesSettings form(host_);
  form.Load(true);
  EXPECT_EQ(form.ignore_text(), "COM3 \"Motorola V3\"");

  form.MouseDownOnRow(RowOf(form, first), false, false);
  form.MouseDownOnRow(RowOf(form, moto), true, false);
  // The second selected device is already in the text, so only the first one's quoted name is
  // appended. The host gets the items joined by semicolons, without quotes, and the first entry is
  // freed.
  form.MenuCommand(PhonesMenuItem::kRemove);
  EXPECT_EQ(form.ignore_text(), "COM3 \"Motorola V3\" \"Nokia 6230i\"");
  EXPECT_EQ(CommServer("Ignore"), "COM3 \"Motorola V3\" \"Nokia 6230i\"");
  EXPECT_EQ(host_.ignored, "COM3;Motorola V3;Nokia 6230i");
  EXPECT_TRUE(form.rows().empty());
  EXPECT_TRUE(host_.table.at(first).IsFree());

  // The same device once more: the text keeps one copy.
  const int32_t back = host_.Add(4, kLinkUsb, "Nokia", "6230i");
  form.UpdatePhonesList();
  form.MouseDownOnRow(RowOf(form, back), false, false);
  form.MenuCommand(PhonesMenuItem::kRemove);
  EXPECT_EQ(form.ignore_text(), "COM3 \"Motorola V3\" \"Nokia 6230i\"");
}

TEST_F(PhonesSettingsTest, EditedIgnoreTextBecomesTheIgnoredItems) {
  FormPhonesSettings form(host_);
  form.Load(true);
  // The registry keeps the text as typed, double space included, while the host gets the split
  // items. Once the form is hidden, edits are ignored.
  form.IgnoreTextChanged("COM1  \"Nokia 6230i\" COM7");
  EXPECT_EQ(host_.ignored, "COM1;Nokia 6230i;COM7");
  EXPECT_EQ(CommServer("Ignore"), "COM1  \"Nokia 6230i\" COM7");
  form.SetVisible(false);
  form.IgnoreTextChanged("COM2");
  EXPECT_EQ(host_.ignored, "COM1;Nokia 6230i;COM7");
}

TEST_F(PhonesSettingsTest, PairButtonCaptionTipAndCommands) {
  const int32_t not_paired =
      host_.Add(0, kLinkBluetooth | kLinkNotPaired, "Nokia", "6230", "0019b7");
  const int32_t paired = host_.Add(7, kLinkBluetooth, "Sony Ericsson", "K800i", "0012ee");
  const int32_t in_range = host_.Add(9, kLinkBluetooth | kLinkInRangeOnly, "Siemens", "S65");
  const int32_t driverless = host_.Add(0, kLinkUsb | kLinkNoPort, "Sony Ericsson", "W810i");
  FormPhonesSettings form(host_);
  form.Load(true);

  // Before a helper-based search: no pair button, no tip.
  form.MouseDownOnRow(RowOf(form, not_paired), false, false);
  EXPECT_FALSE(form.button_bar().visible[2]);
  EXPECT_EQ(form.tip(), PhonesTip::kNone);
  EXPECT_EQ(form.tip_lines(), 0);

  host_.helper_search = true;
  struct Case {
    int32_t index;
    PhonesTip tip;
    bool test_com;
    bool install_button;
    bool pair_button;
    const char* caption_key;
  } cases[] = {
      {not_paired, PhonesTip::kPair, false, false, true, "b2"},
      {paired, PhonesTip::kPaired, true, false, true, "b2_"},
      {in_range, PhonesTip::kInRange, true, false, true, "b2_"},
      {driverless, PhonesTip::kInstallDriver, false, true, false, nullptr},
  };
  // A device that is not paired gets caption key b2, and paired ones, including the one in range
  // only, get b2_. The unpaired and driverless phones have no TestCom entry, and the driverless
  // phone shows the install button instead of the pair button. A tip takes two lines when its text
  // holds a newline.
  for (const Case& c : cases) {
    form.MouseDownOnRow(RowOf(form, c.index), false, false);
    EXPECT_EQ(form.tip(), c.tip) << c.index;
    EXPECT_EQ(form.menu_entry(PhonesMenuItem::kTestCom).visible, c.test_com) << c.index;
    EXPECT_EQ(form.button_bar().visible[1], c.install_button) << c.index;
    EXPECT_EQ(form.button_bar().visible[2], c.pair_button) << c.index;
    if (c.caption_key != nullptr) {
      EXPECT_EQ(form.button_bar().caption_keys[2], c.caption_key);
    }
    EXPECT_EQ(form.tip_lines(), form.tip_text().find('\n') != std::string::npos ? 2 : 1);
  }
  EXPECT_EQ(form.button_bar().captions[0], "View");

  form.MouseDownOnRow(RowOf(form, not_paired), false, false);
  EXPECT_EQ(form.button_bar().captions[2], "Pair");
  // The tip on an unpaired device starts pairing, and the pair button on a paired device unpairs
  // it and shows message 2. The tip on a driverless phone installs a driver with type -1 and no
  // file.
  form.TipClick();
  EXPECT_EQ(host_.calls.back(), "pair " + std::to_string(not_paired));
  form.MouseDownOnRow(RowOf(form, paired), false, false);
  EXPECT_EQ(form.button_bar().captions[2], "Unpair");
  form.ButtonClick(PhonesButton::kPair);
  EXPECT_EQ(host_.calls.back(), "unpair " + std::to_string(paired));
  EXPECT_TRUE(form.info().visible());
  EXPECT_EQ(form.info().message(), kUnpairMessage);
  form.MouseDownOnRow(RowOf(form, driverless), false, false);
  form.TipClick();
  EXPECT_EQ(host_.calls.back(), "driver " + std::to_string(driverless) + " -1 ");
}

TEST_F(PhonesSettingsTest, MenusTheirTicksVisibilityAndKeys) {
  const int32_t not_paired =
      host_.Add(0, kLinkBluetooth | kLinkNotPaired, "Nokia", "6230", "0019b7");
  host_.Add(7, kLinkBluetooth | kLinkInRangeOnly, "Siemens", "S65");
  FormPhonesSettings form(host_);
  form.Load(true);
  // No adv value is stored, so ShowCom stays hidden.
  EXPECT_FALSE(form.menu_entry(PhonesMenuItem::kShowCom).visible);  // adv not set
  EXPECT_TRUE(form.menu_entry(PhonesMenuItem::kBtInRange).checked);

  struct Case {
    PhonesKey key;
    const char* show_bt;
    PhonesMenuItem ticked;
    size_t rows;
  } cases[] = {
      {PhonesKey::kF9, "0", PhonesMenuItem::kAllBt, 1},
      {PhonesKey::kF10, "1", PhonesMenuItem::kBtPaired, 1},
      {PhonesKey::kF11, "2", PhonesMenuItem::kBtInRange, 2},
  };
  // Each key stores its ShowBT value and moves the single tick. F9 stores 0 and hides the in-range
  // device, F10 stores 1 and hides the unpaired one, and F11 stores 2 and lists both.
  for (const Case& c : cases) {
    EXPECT_TRUE(form.KeyDown(c.key, false, false));
    EXPECT_EQ(CommServer("ShowBT"), c.show_bt);
    EXPECT_EQ(form.rows().size(), c.rows);
    int ticks = 0;
    for (PhonesMenuItem item :
         {PhonesMenuItem::kAllBt, PhonesMenuItem::kBtPaired, PhonesMenuItem::kBtInRange}) {
      ticks += form.menu_entry(item).checked ? 1 : 0;
    }
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(form.menu_entry(c.ticked).checked);
  }

  EXPECT_EQ(form.column_count(), kNormalColumnCount);
  // F8 turns details on: eight columns, with the manufacturer 1000 twips and the model 1000 + 400
  // twips wide.
  form.KeyDown(PhonesKey::kF8, false, false);
  EXPECT_EQ(CommServer("Details"), "1");
  EXPECT_EQ(form.column_count(), kPhonesColumnCount);
  EXPECT_EQ(form.column_widths()[2], kManufacturerWidthDetails);
  EXPECT_EQ(form.column_widths()[3], kManufacturerWidthDetails + kModelExtraDetails);
  const PhoneRow& row = form.rows()[static_cast<size_t>(RowOf(form, not_paired))];
  // The unpaired device has port 0, so its port cell is the kind word, and with no IMEI its
  // identity is the Bluetooth address. The row on port 7 shows COM7.
  EXPECT_EQ(row.cells[static_cast<size_t>(PhonesColumn::kPort)], "Bluetooth");
  EXPECT_EQ(row.cells[static_cast<size_t>(PhonesColumn::kIdentity)], "0019b7");
  EXPECT_EQ(form.rows()[0].cells[static_cast<size_t>(PhonesColumn::kPort)], "COM7");
  // F12 stores ShowUSB as 0.
  form.KeyDown(PhonesKey::kF12, false, false);
  EXPECT_EQ(CommServer("ShowUSB"), "0");

  // Button 3 hides the device-specific entries; the right button shows them
  // for the device clicked.
  form.ButtonClick(PhonesButton::kMore);
  // TakePopup hands out the pending menu once and then reports kNone.
  EXPECT_EQ(form.TakePopup(), PhonesMenu::kMore);
  EXPECT_EQ(form.TakePopup(), PhonesMenu::kNone);
  EXPECT_FALSE(form.menu_entry(PhonesMenuItem::kPair).visible);
  // The third argument set to true is the right button. The popup then opens with the entries for
  // that device: here Pair is shown and InstallDriver is not.
  form.MouseDownOnRow(RowOf(form, not_paired), false, true);
  EXPECT_EQ(form.TakePopup(), PhonesMenu::kMore);
  EXPECT_TRUE(form.menu_entry(PhonesMenuItem::kPair).visible);
  EXPECT_FALSE(form.menu_entry(PhonesMenuItem::kInstallDriver).visible);
  form.ButtonClick(PhonesButton::kView);
  EXPECT_EQ(form.TakePopup(), PhonesMenu::kContext);

  // With adv set, a new form shows ShowCom, and the command scans in kShowCom mode.
  SetCommServer("adv", "1");
  FormPhonesSettings advanced(host_);
  advanced.Load(true);
  EXPECT_TRUE(advanced.menu_entry(PhonesMenuItem::kShowCom).visible);
  advanced.MouseDownOnRow(0, false, false);
  advanced.MenuCommand(PhonesMenuItem::kShowCom);
  ASSERT_FALSE(host_.scans.empty());
  EXPECT_EQ(host_.scans.back().mode, ScanMode::kShowCom);
}

TEST_F(PhonesSettingsTest, MovingKeysTabsFontAndSort) {
  for (int32_t port = 1; port <= 15; ++port) {
    // The numbers are zero-padded, so the text sort follows the port order from Maker01 to
    // Maker15.
    host_.Add(port, kLinkUsb, "Maker" + std::string(port < 10 ? "0" : "") + std::to_string(port),
              "M");
  }
  FormPhonesSettings form(host_);
  form.Load(true);
  form.ColumnClick(PhonesColumn::kManufacturer);
  struct Step {
    PhonesKey key;
    int32_t row;
  } steps[] = {
      {PhonesKey::kDown, 0}, {PhonesKey::kDown, 1},      {PhonesKey::kPageDown, 11},
      {PhonesKey::kEnd, 14}, {PhonesKey::kPageDown, 14}, {PhonesKey::kUp, 13},
      {PhonesKey::kHome, 0}, {PhonesKey::kUp, 0},        {PhonesKey::kPageUp, 0},
  };
  // With nothing selected, the first Down picks row 0. PageDown moves 10 rows (1 to 11), and End,
  // Home and any move past either end stop at row 14 or row 0.
  for (const Step& s : steps) {
    EXPECT_TRUE(form.KeyDown(s.key, false, false));
    EXPECT_EQ(form.SelectedRows(), std::vector<int32_t>{s.row});
  }
  EXPECT_EQ(form.rows()[0].cells[2], "Maker01");
  // A second click on the same column reverses the order. The selected Maker01 ends up in row 14
  // and stays selected through the rebuild.
  form.ColumnClick(PhonesColumn::kManufacturer);
  EXPECT_TRUE(form.sort_descending());
  EXPECT_EQ(form.rows()[0].cells[2], "Maker15");
  form.UpdatePhonesList();  // the order is kept across rebuilds
  EXPECT_EQ(form.rows()[0].cells[2], "Maker15");
  EXPECT_EQ(form.SelectedRows(), std::vector<int32_t>{14});

  // Tab alone is not handled; with the third flag set, it moves to the next tab.
  EXPECT_FALSE(form.KeyDown(PhonesKey::kTab, false, false));
  EXPECT_TRUE(form.KeyDown(PhonesKey::kTab, false, true));
  EXPECT_EQ(form.tab(), 1);
  // Tab captions are padded with three spaces on each side.
  EXPECT_EQ(form.tab_captions()[0], "   Phones   ");
  const int32_t size = form.list_font_size();
  form.KeyDown(PhonesKey::kPlus, false, false);
  EXPECT_EQ(form.list_font_size(), size + 1);
  form.ShowLegend(true);
  form.KeyDown(PhonesKey::kEscape, false, false);
  EXPECT_FALSE(form.legend_visible());
  ASSERT_TRUE(form.links_underlined());
  // Alt hides the link underlines until a modifier key comes up, whatever keys are pressed in
  // between.
  form.KeyDown(PhonesKey::kAlt, false, false);
  EXPECT_FALSE(form.links_underlined());
  form.KeyDown(PhonesKey::kDown, false, false);  // other keys leave it
  EXPECT_FALSE(form.links_underlined());
  form.ModifierKeyUp();
  EXPECT_TRUE(form.links_underlined());
}

TEST_F(PhonesSettingsTest, OddRowsAndDevicesInRangeOnlyAreDrawnApart) {
  host_.Add(7, kLinkBluetooth | kLinkInRangeOnly, "Siemens", "S65");
  host_.Add(8, kLinkBluetooth, "Nokia", "6230");
  FormPhonesSettings form(host_);
  form.Load(true);
  ASSERT_EQ(form.rows().size(), 2u);
  // Sorted by kind: the paired device (icon 2) before the one in range (7).
  EXPECT_FALSE(IsDimmedRow(form.rows()[0]));
  EXPECT_TRUE(IsDimmedRow(form.rows()[1]));
  // Even positions keep the list's own background, and odd ones get the tint.
  EXPECT_EQ(RowBackground(0), 0xFFFFFFFFu);
  EXPECT_EQ(RowBackground(1), kOddRowBackground);
  EXPECT_EQ(RowBackground(2), 0xFFFFFFFFu);
}

TEST_F(PhonesSettingsTest, NameColumnAppearsOnceADeviceHasAName) {
  const int32_t named = host_.Add(7, kLinkBluetooth, "Nokia", "6230", "0019b7");
  FormPhonesSettings form(host_);
  form.Load(true);
  EXPECT_EQ(form.column_widths()[4], 0);
  host_.table.at(named).DeviceName = "Anna's phone";
  form.UpdatePhonesList();
  EXPECT_EQ(form.column_widths()[4], kNameColumnWidth);
  host_.table.at(named).DeviceName.clear();
  form.UpdatePhonesList();
  // Clearing the name does not narrow the column again; once the column is shown, it stays.
  EXPECT_EQ(form.column_widths()[4], kNameColumnWidth);
}

TEST_F(PhonesSettingsTest, NokiaBoxesSwitchTheLayerAndClearItsEntries) {
  // A layer version of 3 shows the layer's frame, and a stored mask of 4 ticks box 4.
  host_.nokia_version = 3;
  host_.search_on_nokia = 4;
  const int32_t nokia = host_.Add(5, kLinkUsb | kLinkNokia, "Nokia", "N70");
  FormPhonesSettings form(host_);
  form.Load(true);
  EXPECT_TRUE(form.nokia_frame_visible());
  EXPECT_TRUE(form.nokia_box(4));
  // Box 2 reaches the host as medium 4, and box 4 as medium 8. The mask adds or drops the box's
  // value: 4 + 2 = 6, then 0.
  form.NokiaBoxChanged(2, true);
  EXPECT_EQ(host_.calls.back(), "nokia 4 on");
  EXPECT_EQ(host_.search_on_nokia, 6);
  form.NokiaBoxChanged(2, false);
  form.NokiaBoxChanged(4, false);
  EXPECT_EQ(host_.calls.back(), "nokia 8 off");
  EXPECT_EQ(host_.search_on_nokia, 0);
  // With every layer box off, the layer's entry is freed from the table.
  EXPECT_TRUE(host_.table.at(nokia).IsFree());
}

TEST_F(PhonesSettingsTest, PlaceAndSizeFromTheRegistryAndBack) {
  struct Case {
    const char* x;
    const char* y;
    const char* cx;
    const char* cy;
    FormPhonesSettings::Place place;
  } cases[] = {
      {"", "", "", "", {-1, -1, 9000, 6200}},
      {"300", "150", "50", "7000", {300, -1, 9000, 7000}},
      {"201", "4000", "150", "100", {201, 4000, kDefaultWidth, kDefaultHeight}},
      {"200", "201", "12000", "8000", {-1, 201, 12000, 8000}},
  };
  // An x or y of 150 or 200, or none stored, becomes -1, while 201, 300 and 4000 are kept. A width
  // of 50 or 150, a height of 100, or no value falls back to the default size, while 7000, 8000
  // and 12000 are kept.
  for (const Case& c : cases) {
    SetCommServer("x", c.x);
    SetCommServer("y", c.y);
    SetCommServer("cx", c.cx);
    SetCommServer("cy", c.cy);
    FormPhonesSettings form(host_);
    form.Load(true);
    EXPECT_EQ(form.place().x, c.place.x) << c.x;
    EXPECT_EQ(form.place().y, c.place.y) << c.y;
    EXPECT_EQ(form.place().cx, c.place.cx) << c.cx;
    EXPECT_EQ(form.place().cy, c.place.cy) << c.cy;
  }
  FormPhonesSettings form(host_);
  form.Load(true);
  // Unload writes the place set here back to x, y, cx and cy.
  form.SetPlace({640, 480, 9500, 6600});
  form.Unload();
  EXPECT_EQ(CommServer("x"), "640");
  EXPECT_EQ(CommServer("y"), "480");
  EXPECT_EQ(CommServer("cx"), "9500");
  EXPECT_EQ(CommServer("cy"), "6600");
}

TEST_F(PhonesSettingsTest, DroppedSuiteInstallersStartTheDriverInstaller) {
  FormPhonesSettings form(host_);
  form.Load(true);
  struct Case {
    const char* path;
    int32_t type;  // 0: nothing started
  } cases[] = {
      {"/tmp/Nokia_PC_Suite_7.exe", 5},    {"/tmp/sony ericsson PC SUITE.EXE", 3},
      {"/tmp/Sony_Ericsson_Suite.exe", 3}, {"/tmp/gigaset-QuickSync.exe", 11},
      {"/tmp/Nokia_PC_Suite_7.zip", 0},    {"/tmp/nokia-tools.exe", 0},
  };
  // Dropped .exe names that match a known suite start the installer with that suite's type (5, 3,
  // 3 and 11 here). A .zip file or an unmatched .exe starts nothing and returns 0.
  for (const Case& c : cases) {
    host_.calls.clear();
    const int32_t pid = form.DropFile(c.path);
    if (c.type == 0) {
      EXPECT_EQ(pid, 0) << c.path;
      EXPECT_TRUE(host_.calls.empty()) << c.path;
    } else {
      EXPECT_EQ(pid, 77) << c.path;
      ASSERT_EQ(host_.calls.size(), 1u);
      // Started installs use index -1 and pass the dropped path, and the fake's 77 comes back as
      // the result.
      EXPECT_EQ(host_.calls[0], "driver -1 " + std::to_string(c.type) + " " + c.path);
    }
  }
}

TEST_F(PhonesSettingsTest, TextsComeFromTheLanguageFile) {
  const std::string dir = home_.path() + "/lang";
  std::filesystem::create_directories(dir);
  // The system language DEU selects this Deutsch.lng. The \n in LabelTip(1) becomes CR LF in the
  // tip text, which gives two tip lines.
  std::ofstream(dir + "/Deutsch.lng") << "[FormPhonesSettings]\n"
                                         "b2=Koppeln\nb2_=Entkoppeln\nerror=Fehler\n"
                                         "LabelTip(1)=Nicht gekoppelt.\\nHier klicken.\n"
                                         "LabelTab(0)=Telefone\nManu=Hersteller\n";
  common::LangFolders folders;
  folders.program_dir = dir;
  folders.system_language = "DEU";
  common::SetLangFoldersForTesting(folders);
  host_.helper_search = true;
  const int32_t not_paired =
      host_.Add(0, kLinkBluetooth | kLinkNotPaired, "Nokia", "6230", "0019b7");
  const int32_t failed = host_.Add(4, kLinkUsb, "Nokia", "6230i");
  host_.table.at(failed).RequestState = TestState::kFailed;
  FormPhonesSettings form(host_);
  form.Load(true);
  form.MouseDownOnRow(RowOf(form, not_paired), false, false);
  EXPECT_EQ(form.button_bar().captions[2], "Koppeln");
  EXPECT_EQ(form.tip_text(), "Nicht gekoppelt.\r\nHier klicken.");
  EXPECT_EQ(form.tip_lines(), 2);
  EXPECT_EQ(form.tab_captions()[0], "   Telefone   ");
  EXPECT_EQ(form.column_titles()[2], "Hersteller");
  EXPECT_EQ(form.column_titles()[3], "Phone");  // missing key: built-in text
  // The error word also comes from the file, giving "Fehler (3)".
  EXPECT_EQ(form.rows()[static_cast<size_t>(RowOf(form, failed))].cells[1], "Fehler (3)");
}

// --- the message box on the virtual clock ----------------------------------------

class PhonesMessageBoxTest : public PhonesSettingsTest {
 protected:
  // Time moves only while the test pumps the loop, so the durations below come out exact.
  fltest::ScopedVirtualClock clock_;
};

TEST_F(PhonesMessageBoxTest, SlidesInWaitsAndSlidesOut) {
  FormPhonesSettings form(host_);
  form.Load(true);
  InfoBox& box = form.info();
  // With a 9000-twip window and a 3000-twip box, the box starts at left 9000 and stops at 9000 -
  // 3000 - 120 = 5880.
  box.SetGeometry(9000, 3000);
  const int64_t start = platform::TickCount();
  form.ShowMessage(1);
  EXPECT_EQ(box.left(), 9000);
  EXPECT_EQ(box.interval(), kInfoFirstTickMs);
  EXPECT_EQ(box.text(), "Pairing has started. Follow the steps on the phone.");

  const int32_t inside = 9000 - 3000 - kInfoMargin;
  ASSERT_TRUE(platform::PumpUntil([&] { return box.phase() == InfoPhase::kWaiting; }, 2000));
  EXPECT_EQ(box.left(), inside);
  // 50 ms to the first step, then 10 ms per step of 150 twips.
  const int32_t steps = (9000 - inside + kInfoSlideInStep - 1) / kInfoSlideInStep;
  EXPECT_EQ(platform::TickCount() - start, kInfoFirstTickMs + (steps - 1) * kInfoSlideInMs);
  EXPECT_EQ(box.interval(), kInfoWaitMs);

  const int64_t waiting = platform::TickCount();
  ASSERT_TRUE(platform::PumpUntil([&] { return box.phase() == InfoPhase::kSlidingOut; }, 9000));
  EXPECT_EQ(platform::TickCount() - waiting, kInfoWaitMs);
  const int64_t out = platform::TickCount();
  ASSERT_TRUE(platform::PumpUntil([&] { return !box.visible(); }, 2000));
  // Sliding back out at 90 twips per 11 ms tick takes 3120 / 90 rounded up, which is 35 steps or
  // 385 ms. After that the timer is off, and message 1 has not cleared the pairing address.
  const int32_t out_steps = (9000 - inside + kInfoSlideOutStep - 1) / kInfoSlideOutStep;
  EXPECT_EQ(platform::TickCount() - out, out_steps * kInfoSlideOutMs);
  EXPECT_FALSE(box.timer_enabled());
  EXPECT_EQ(host_.pairing_address_cleared, 0);
}

TEST_F(PhonesMessageBoxTest, UnpairingMessageWaitsLongerUnlessCutAndForgetsTheAddress) {
  FormPhonesSettings form(host_);
  form.Load(true);
  InfoBox& box = form.info();
  form.ShowMessage(kUnpairMessage);
  ASSERT_TRUE(platform::PumpUntil([&] { return box.phase() == InfoPhase::kWaiting; }, 2000));
  EXPECT_EQ(box.interval(), kInfoPairingWaitMs);
  const int64_t waiting = platform::TickCount();
  ASSERT_TRUE(platform::PumpUntil([&] { return box.phase() == InfoPhase::kSlidingOut; }, 31000));
  EXPECT_EQ(platform::TickCount() - waiting, kInfoPairingWaitMs);
  // The 30 s wait of message 2 ends by clearing the pairing address, once.
  EXPECT_EQ(host_.pairing_address_cleared, 1);

  // Esc (or the confirmation) cuts the wait to one slide-out tick.
  for (bool by_key : {true, false}) {
    form.ShowMessage(kUnpairMessage);
    ASSERT_TRUE(platform::PumpUntil([&] { return box.phase() == InfoPhase::kWaiting; }, 2000));
    // One second into the wait, Esc or a confirmation sets the interval to 11 ms, so sliding out
    // starts exactly 11 ms later.
    platform::PumpFor(1000);
    const int64_t cut = platform::TickCount();
    if (by_key) {
      form.KeyDown(PhonesKey::kEscape, false, false);
    } else {
      form.UnpairConfirmed();
    }
    EXPECT_EQ(box.interval(), kInfoSlideOutMs);
    ASSERT_TRUE(platform::PumpUntil([&] { return box.phase() == InfoPhase::kSlidingOut; }, 100));
    EXPECT_EQ(platform::TickCount() - cut, kInfoSlideOutMs);
    ASSERT_TRUE(platform::PumpUntil([&] { return !box.visible(); }, 2000));
  }
  // Esc while sliding in changes nothing.
  form.ShowMessage(1);
  // Esc while the box slides in leaves the 50 ms first tick as it is.
  form.KeyDown(PhonesKey::kEscape, false, false);
  EXPECT_EQ(box.interval(), kInfoFirstTickMs);
}

}  // namespace
}  // namespace conman
