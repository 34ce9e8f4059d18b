// The phones window's list rebuilt from a phone table of 200 entries of
// every kind (USB with and without driver, serial, infrared, Bluetooth with
// a port, not paired and in range only, some under test), in detail view
// with the shipped English language file and a selection to keep; once
// the model alone, once with the window's list refilled from it (drawn
// offscreen). A rebuild must stay within 20 ms.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/lang_files.h"
#include "common/ovcomm_protocol.h"
#include "common/regedit.h"
#include "common/windows_misc.h"
#include "conman/phone_table.h"
#include "conman/phones_settings.h"
#include "conman/phones_settings_host.h"
#include "tests/support/temp_home.h"

#ifdef FL_WITH_PHONES_WINDOW
#include <QApplication>

#include "conman/qt/phones_window.h"
#endif

namespace {

constexpr int32_t kEntries = 200;

// A manager with a full table: the rebuild asks only for the table and
// the search switches; the commands are never run here.
class TableHost : public conman::PhonesSettingsHost {
 public:
  conman::PhoneTable& Phones() override { return table; }
  int32_t SearchOn() const override { return 15; }
  void SetSearchOn(int32_t /*mask*/) override {}
  int32_t SearchOnNokia() const override { return 0; }
  void SetSearchOnNokia(int32_t /*mask*/) override {}
  void SerialOrUSBOrIR(int32_t /*kind*/) override {}
  void StopPortsScan(int32_t /*kind*/, bool /*keep_servers*/) override {}
  int32_t NokiaLayerVersion() const override { return 0; }
  void SwitchNokiaSearch(int32_t /*medium*/, bool /*on*/) override {}
  bool HelperSearchStarted() const override { return true; }
  int32_t StartScanThisPort(int32_t /*port*/, uint32_t /*flags*/,
                            conman::ScanMode /*mode*/) override {
    return 0;
  }
  int32_t StartPairung(int32_t /*index*/) override { return 0; }
  int32_t UnPair(int32_t /*index*/) override { return 0; }
  int32_t InstallDriver(int32_t /*index*/, int32_t /*phone_type*/,
                        const std::string& /*file*/) override {
    return 0;
  }
  void SetIgnoredPorts(const std::string& /*items*/) override {}
  void ClearPairingAddress() override {}

  conman::PhoneTable table;
};

// Entries cycle through the kinds; makers and models vary so the sort has
// work to do.
void FillTable(conman::PhoneTable& table) {
  struct Kind {
    uint32_t flags;
    bool has_port;
  };
  const std::array<Kind, 7> kinds = {{
      {conman::kLinkUsb, true},
      {conman::kLinkUsb | conman::kLinkNoPort, false},
      {conman::kLinkSerial, true},
      {conman::kLinkInfrared, true},
      {conman::kLinkBluetooth, true},
      {conman::kLinkBluetooth | conman::kLinkNotPaired, false},
      {conman::kLinkBluetooth | conman::kLinkNotPaired | conman::kLinkInRangeOnly, false},
  }};
  const std::array<const char*, 5> makers = {"Sony Ericsson", "Nokia", "Siemens", "Motorola",
                                             "Samsung"};
  for (int32_t i = 0; i < kEntries; ++i) {
    const Kind& kind = kinds[static_cast<size_t>(i) % kinds.size()];
    conman::PhoneEntry& e = table.at(table.Allocate());
    e.ComPort = kind.has_port ? 3 + i : 0;
    e.LinkFlags = kind.flags;
    e.Manufacturer = makers[static_cast<size_t>(i * 7) % makers.size()];
    e.Model = "Model " + std::to_string((i * 37) % 101);
    e.IMEI = "35" + std::to_string(1000000000000 + i * 7919);
    e.BaudRate = kind.has_port ? "115200" : "";
    if ((kind.flags & conman::kLinkBluetooth) != 0) {
      char address[13];
      std::snprintf(address, sizeof address, "0012ee%06x", static_cast<unsigned>(i));
      e.BdAddress = address;
      e.DeviceName = "Phone " + std::to_string(i);
    }
    if (i % 11 == 0) e.RequestState = conman::TestState::kFailed;
  }
}

// The model over a full table in detail view with two rows selected;
// false (and the benchmark skipped) when it could not be built so.
bool Prepare(conman::FormPhonesSettings& form, benchmark::State& state) {
  form.Load(true);
  if (!form.details() || form.rows().size() != static_cast<size_t>(kEntries) ||
      common::LangFilePath().empty()) {
    state.SkipWithError("the list was not built in detail view from the English language file");
    return false;
  }
  // Two rows selected (one by Shift), so each rebuild carries a selection.
  form.MouseDownOnRow(5, false, false);
  form.MouseDownOnRow(150, true, false);
  return true;
}

void UseEnglishInDetailView() {
  common::LangFolders folders;
  folders.program_dir = std::string(FL_SOURCE_DIR) + "/common/lang";
  folders.system_language = "EN";
  common::SetLangFoldersForTesting(folders);
  common::WinVersionNumber = 6.3F;
  common::LoadLangfile();
  common::WriteRegValue(common::kHkeyCurrentUser, ovcomm::kCommServerKey, "Details", "1");
}

void BM_UpdatePhonesList(benchmark::State& state) {
  const fltest::TempHome home;
  UseEnglishInDetailView();
  TableHost host;
  FillTable(host.table);
  conman::FormPhonesSettings form(host);
  if (!Prepare(form, state)) return;

  for (auto _ : state) {
    form.UpdatePhonesList();
    benchmark::DoNotOptimize(form.rows().data());
  }
  state.counters["rows"] = static_cast<double>(form.rows().size());
  state.counters["selected"] = static_cast<double>(form.SelectedRows().size());
  form.Unload();
  common::ResetLangfile();
}
BENCHMARK(BM_UpdatePhonesList)->Unit(benchmark::kMillisecond);

#ifdef FL_WITH_PHONES_WINDOW
void BM_UpdatePhonesListAndWindow(benchmark::State& state) {
  const fltest::TempHome home;
  UseEnglishInDetailView();
  TableHost host;
  FillTable(host.table);
  conman::FormPhonesSettings form(host);
  if (!Prepare(form, state)) return;
  conman_qt::PhonesWindow window(form, [] {});
  window.resize(620, 400);
  window.show();
  QApplication::processEvents();

  for (auto _ : state) {
    form.UpdatePhonesList();
    window.Sync();
    QApplication::processEvents();  // the list's own layout and paint requests
  }
  state.counters["rows"] = static_cast<double>(form.rows().size());
  form.Unload();
  common::ResetLangfile();
}
BENCHMARK(BM_UpdatePhonesListAndWindow)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef FL_WITH_PHONES_WINDOW
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
