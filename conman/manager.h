// The connection manager: the hidden window FormT, its timers, the phone
// table and the clients attached to it.
//
// One object per process (the program's) or per test. Everything runs on
// the process's one thread; timer ticks and message handlers nest inside the
// pumps of other handlers (WaitForCfm, the supervisor), so every routine
// re-reads the table's bounds and holds indices, never references, across
// a pump.
//
// The routines keep their names from the design (StartScanThisPort,
// DeviceConnectedInd, ...). Their implementation is spread over files by
// subject:
//   manager.cpp              FormT: load, unload, ManagerWindowProc, timers, idle end
//   manager_scan.cpp         which ports are probed, comm server start, WaitForCfm
//   manager_publication.cpp  the table's changes and their relay to clients
//   manager_clients.cpp      attachment and open requests of client programs
//   manager_devices.cpp      device notifications, driverless USB phones, driver installer
//   manager_pairing.cpp      pairing requests and confirmations
//   phones_settings_manager.cpp  what the phones window asks of the manager
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/mem_mapped_file.h"
#include "common/ovcomm_protocol.h"
#include "conman/attached_apps.h"
#include "conman/nokia_layer.h"
#include "conman/phone_table.h"
#include "conman/phones_window_model.h"
#include "platform/event_loop.h"
#include "platform/window.h"
#include "portdiscovery/ports.h"

namespace conman {

// Timer intervals of FormT, ms.
constexpr int kInitInterval = 100;         // TimerInit: start the search, once
constexpr int kCheckInterval = 200;        // TimerCheck: probe the pending ports, once per enabling
constexpr int kSupervisorInterval = 1000;  // TimerCheckActivePorts
constexpr int kQuitCheckInterval = 5000;   // TimerCheckQuit
// Idle time after which the manager ends (more than this, whole seconds).
constexpr int64_t kIdleEndMs = 5000;
// A request for the port started last is refused for this long (modes 0, 1).
constexpr int64_t kDebounceMs = 5000;
// A test request ages out after this long.
constexpr int64_t kRequestAgeMs = 30000;
// Waits for the comm server: ready (1364), port window (1362).
constexpr int64_t kServerReadyWaitMs = 5000;
constexpr int64_t kAddInstanceWaitMs = 500;

// Default search masks (the value is deleted when it equals them).
constexpr int32_t kDefaultSearchOn = 30;
constexpr int32_t kDefaultSearchOnNokia = 14;

// Who asks StartScanThisPort for a port, which decides debounce, the answer
// for a live entry and the bits of 1361.
enum class ScanMode : int32_t {
  kClient = -1,     // an open request of a client program
  kDriverless = 0,  // a USB phone without driver
  kSearch = 1,      // a port list, the pending-port list, a Bluetooth device list
  kShowCom = 3,     // "Show Com": the server shows its status window
  kTestCom = 4,     // "Test Com"
};

// Results of StartScanThisPort beside an entry index (0 or more).
constexpr int32_t kScanRefused = ovcomm::kErrNoPort;  // -12: ignored, not allowed, debounced
constexpr int32_t kScanDuplicate =
    ovcomm::kErrDuplicate;  // -17: device without port already listed

// What a comm server reports about a port window (DeviceConnectedInd).
enum class IndicationKind : int32_t {
  kConnected = 0,     // 1475
  kDisconnected = 1,  // 1476
  kClosed = 2,        // 1412
};

// The Bluetooth stack, as far as the manager searches it (GetCurBtStack).
enum class BtStack : int32_t {
  kNone = 0,
  kMicrosoft = 2,  // on Linux: BlueZ with an adapter
  kWidcomm = 3,
  kBlueSoleil = 4,
  kAvm = 5,
  kToshiba = 6,
};

// What the manager needs from its surroundings; the program fills it with
// the real services, tests with fakes.
struct ManagerEnv {
  // Starts the comm server with `argument` (the manager window in decimal)
  // as its only argument, minimised without activation. The pid, 0 when it
  // could not start.
  std::function<int32_t(const std::string& argument)> start_server;
  // Starts an outside program of the family (driver installer, pairing
  // helper) with an argument text and a show mode; the pid, 0 on failure.
  std::function<int32_t(const std::string& program, const std::string& arguments, int32_t show)>
      start_program;
  // The process a window belongs to (as start_server gives its pid), 0 when
  // the window is gone. Empty: platform::GetWindowProcessId.
  std::function<int32_t(platform::HWND)> window_process;
  // Whether a process of this session runs the program `name`.
  std::function<bool(const std::string& name)> is_running;
  // The hidden window was unloaded: the program ends.
  std::function<void()> unloaded;
  // IsBtRadioPresent (bt_stack.h); *why when there is none. Empty: no
  // radio ("no Bluetooth probe in this run").
  std::function<bool(std::string* why)> bt_radio_present;
  // The Nokia connectivity layer's provider (nokia_layer.h). Empty: no
  // layer in this run.
  NokiaFactory nokia_layer;
};

class ManagerPhonesHost;

class Manager {
 public:
  explicit Manager(ManagerEnv env);
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // --- FormT (manager.cpp) -------------------------------------------------
  // Loads the hidden window: records its handle, hooks ManagerWindowProc,
  // TimerCheckQuit at 5000 ms and TimerInit enabled. `show_command`: the
  // command line was "show" (the phones window is shown at start). False
  // when the window could not be created.
  bool Load(bool show_command);
  // Unloads the hidden window: timers off, the window procedure given back,
  // the Bluetooth search stopped with its servers told to close.
  void Unload();
  bool loaded() const { return hwnd_ != 0; }
  platform::HWND hwnd() const { return hwnd_; }

  platform::LRESULT ManagerWindowProc(platform::HWND hwnd, uint32_t msg, platform::WPARAM wparam,
                                      platform::LPARAM lparam);
  void TimerInitTick();
  void TimerCheckTick();
  void TimerCheckActivePortsTick();
  // Run by TimerCheckQuit: ends the program when idle.
  void CheckIfAnyAppAttached();
  // Rebuilds the phones window's list when it is loaded.
  void RefreshPhonesList();
  // Appends a port and its link type to the pending-port list and enables
  // TimerCheck.
  void AppendPendingPort(int32_t port, int32_t link_type);

  // --- scanning (manager_scan.cpp) -----------------------------------------
  void StartScaning();
  void SerialOrUSBOrIR(int32_t kind);
  void StartSerialPortsScan(const std::string& list, int32_t kind);
  // The index of the entry the request used, kScanRefused or kScanDuplicate.
  int32_t StartScanThisPort(int32_t port, uint32_t flags, ScanMode mode,
                            const std::string& description, const std::string& address,
                            bool recordOnly);
  struct LastMessage {
    uint32_t id = 0;
    platform::WPARAM wparam = 0;
    platform::LPARAM lparam = 0;
  };
  // 0 when the last message became `id` or `altId` (-1: none) in time, -16.
  // With `accept`, a message of that id counts only when it passes: a
  // confirmation is taken from the program it was asked of, not from any
  // window of the session that posts the same number.
  int32_t WaitForCfm(uint32_t id, int64_t altId, int64_t timeoutMs,
                     const std::function<bool(const LastMessage&)>& accept = {});
  void StopPortsScan(int32_t kind, bool keepServers);

  // --- the table and its publication (manager_publication.cpp) -------------
  void DeviceConnectedInd(platform::HWND port_window, platform::LPARAM packed, IndicationKind kind);
  void RemovePhoneWithThisComport(int32_t port, ovcomm::QuitMode quit_mode);
  // One entry, or all with index -1, to one attached client.
  void IssueAllDevices(platform::HWND client, int32_t index);
  int32_t GetPortIndex(int32_t port) const { return table_.GetPortIndex(port); }
  // Writes the text (cut to the mapping's size) and returns its packed
  // position; 0 when it could not be written.
  int32_t WriteToMemMappedFile(common::cMemMappedFile& mapping, const std::string& text);
  // The text at a packed position of "ovCommMain"; empty for 0.
  std::string ReadStringFromMemMappedFile(platform::LPARAM packed);

  // --- client programs (manager_clients.cpp) ------------------------------
  void AttachApp(platform::HWND client, platform::LPARAM name_position);
  void DetachApp(platform::HWND client);
  void OpenComPort(platform::HWND client, int32_t port);
  void OpenComPortById(platform::HWND client, platform::LPARAM packed);

  // --- devices (manager_devices.cpp) ---------------------------------------
  platform::LRESULT DeviceChange(platform::WPARAM event, platform::LPARAM record);
  bool RemovePhoneAllBrokenUSBs();
  bool AddUninstalledUSBDevices();
  // Starts the driver installer for an entry; the pid, 0 when it did not start.
  int32_t InstallDriver(int32_t index, int32_t phone_type, const std::string& file);

  // --- pairing (manager_pairing.cpp) ---------------------------------------
  void StartPairingByBdAddr(platform::HWND client, platform::LPARAM packed);
  int32_t StartPairung(int32_t index);
  int32_t UnPair(int32_t index);
  void PairCfm(int32_t result);
  void UnPairCfm(int32_t result);

  // --- manager_clients.cpp: rows of clients whose window is gone ------------
  // Frees the rows of every client whose window no longer exists (with
  // their output mappings); how many. Run before each attachment and fit
  // for the idle check.
  int32_t DropGoneClients();

  // --- state, for the windows and for tests ---------------------------------
  PhoneTable& table() { return table_; }
  AttachedApps& apps() { return apps_; }
  PhonesWindowModel& phones_window() { return phones_window_; }
  const std::string& pending_ports() const { return timer_check_.Tag; }
  const std::string& IgnoredPorts() const;
  int32_t SearchOn() const { return search_on_; }
  int32_t SearchOnNokia() const { return search_on_nokia_; }
  int64_t tick_count() const { return tick_count_; }
  const LastMessage& last_message() const { return last_; }

  // --- phones_settings_manager.cpp: what the phones window asks -----------
  // A new search mask, stored (deleted when it equals the default).
  void SetSearchOn(int32_t mask);
  void SetSearchOnNokia(int32_t mask);
  bool HelperSearchStarted() const { return helper_search_; }
  int32_t NokiaVersion() { return static_cast<int32_t>(NokiaLayerVersion()); }
  void ClearPairingAddress() { pairing_address_.clear(); }
  const std::string& pairing_address() const { return pairing_address_; }

 private:
  ManagerEnv env_;
  platform::HWND hwnd_ = 0;
  platform::WndProc previous_proc_;
  LastMessage last_;
  bool show_command_ = false;

  platform::FormTimer timer_init_;
  platform::FormTimer timer_check_;  // its Tag is the pending-port list
  platform::FormTimer timer_check_active_ports_;
  platform::FormTimer timer_check_quit_;
  int64_t tick_count_ = 0;
  int64_t last_activity_ = -1;  // TickCount of the last visible window or live client; -1 unset

  PhoneTable table_;
  AttachedApps apps_;
  PhonesWindowModel phones_window_;
  // phones_settings_manager.cpp: the phones window's way to the manager.
  std::unique_ptr<ManagerPhonesHost> phones_host_;
  std::unique_ptr<common::cMemMappedFile> main_channel_;  // "ovCommMain"

  // The port list with link types, as the supervisor saw it last.
  portdiscovery::PortArray port_numbers_;
  portdiscovery::PortArray port_kinds_;
  int32_t search_on_ = kDefaultSearchOn;
  int32_t search_on_nokia_ = kDefaultSearchOnNokia;

  // Debounce of StartScanThisPort.
  int32_t last_started_port_ = 0;
  int64_t last_start_time_ = 0;  // TickCount
  // Bluetooth helper search (started by SerialOrUSBOrIR on the helper path).
  BtStack bt_stack_ = BtStack::kNone;
  bool helper_search_ = false;
  int64_t helper_start_time_ = 0;
  std::string pairing_address_;

  // --- manager_publication.cpp ----------------------------------------------
  // Takes a connect string's fields into the entry, then the merge and
  // clear rules.
  void ApplyConnectString(int32_t index, const std::string& text);
  // "lastseen" and "mm" under the Bluetooth phone's address.
  void RememberBluetoothPhone(int32_t index);
  // Clears every other entry showing the same phone (on the same port).
  void ClearDuplicatesOf(int32_t index);
  // A Nokia phone takes over the Nokia layer's entries of its link and IMEI.
  void MergeNokiaEntries(int32_t index);
  // Writes the text to every attached client's output mapping and posts
  // `msg` with its position.
  void RelayToClients(uint32_t msg, const std::string& text);
  // A comm server that was killed tells nobody: its port windows just go.
  // Every entry that still names a port window that is gone is handled as
  // a closed port, and its device string goes to the clients with 1476 so
  // that they stop talking to it. True when an entry changed. Run by the
  // supervisor.
  bool ForgetEndedServers();
  // The same to one row; false when the text could not be written.
  bool PostTextToClient(int32_t app_index, uint32_t msg, const std::string& text);

  // --- manager_clients.cpp ----------------------------------------------------
  // The manager's 1378 with a refusal code.
  void AnswerOpen(platform::HWND client, int32_t code);
  // Records the entry in the client's row and forwards its 1376 to the
  // entry's port window; `quiet_bluetooth` stops the Bluetooth search first
  // for a Bluetooth entry.
  void OpenOnEntry(platform::HWND client, int32_t index, bool quiet_bluetooth);

  // --- manager_pairing.cpp ----------------------------------------------------
  // Starts a helper program through the environment; the pid, 0 on failure.
  int32_t StartHelperProgram(const std::string& program, const std::string& arguments,
                             int32_t show);

  // --- manager.cpp -----------------------------------------------------------
  // Messages recorded as the last message for WaitForCfm.
  static constexpr uint32_t kFirstRecordedMessage = 1360;
  static constexpr uint32_t kLastRecordedMessage = 1482;
  void StopTimers();
  // Supervisor steps: the port list afresh (vanished ports' entries
  // removed), the helper-based Bluetooth search, the test requests' ageing
  // (true when an entry changed).
  void RefreshPortList();
  void SuperviseBtHelper(bool restart_phase);
  bool AgeRequestStates();
  // Whether a process of the session runs the program (ManagerEnv::is_running
  // when given).
  bool IsProgramRunning(const std::string& name) const;

  // --- manager_scan.cpp ------------------------------------------------------
  // The Bluetooth search helper's program name (set by the Bluetooth
  // helpers' stack detection; the default helper until then).
  std::string bt_helper_name_ = "ovBT.exe";
  bool bt_radio_present_ = false;
  // The version the Nokia connectivity layer reports; 0 or -1: no layer.
  float NokiaLayerVersion() { return nokia_.GetPCSuiteVersion(); }
  // True when the item is in the ignore list (exact case).
  bool IsIgnored(const std::string& item) const;
  // StartScanThisPort's steps.
  struct ScanRequest;
  int32_t RunScanRequest(ScanRequest& request);
  platform::HWND ChooseServer(int32_t port, uint32_t flags) const;
  int32_t FindEntryForRequest(ScanRequest& request);
  void UpdateEntry(int32_t index, const ScanRequest& request);
  void OpenPort(int32_t index, const ScanRequest& request);
  // The process a window belongs to (ManagerEnv::window_process).
  int32_t WindowProcess(platform::HWND window) const;
  uint32_t AddInstanceBits(int32_t index, const ScanRequest& request, bool server_started) const;
  void StopBtHelper(bool* helper_still_running);
  // --- manager_devices.cpp ---------------------------------------------------
  // Event 7: the port list read twice, new ports queued, gone ports removed.
  void DevNodesChanged();
  // A driver installer or module loader of this session is running.
  bool DriverInstallUnderWay() const;
  // One instance key of the USB device tree; true when it reached the
  // lastseen step (a driverless phone, listed or ignored for good).
  bool ListDriverlessInstance(const std::string& key);

  // --- manager_bluetooth.cpp: the Bluetooth helpers' search -----------------
 public:
  // GetCurBtStack and GetBTexe (bt_stack.h); run by Load.
  void DetectBtStack();
  // Starts the search helper with command + mode (and the address); see
  // the helpers' registry exchange under the BT key.
  void ScanForBTDevices(const std::string& command, int32_t mode, const std::string& address,
                        bool clearKey);
  // The helper's items dev0.. joined with "|"; `clear` empties each value.
  std::string GetBtDeviceList(bool clear);
  // The items become entries without server (bt_helper_items.h).
  void AddHelperBtDevices(const std::string& list);
  BtStack bt_stack() const { return bt_stack_; }
  bool bt_radio_present() const { return bt_radio_present_; }
  const std::string& bt_helper_path() const { return bt_helper_path_; }

  // --- manager_nokia.cpp: the Nokia connectivity layer ----------------------
  float GetPCSuiteVersion() { return nokia_.GetPCSuiteVersion(); }
  void NokiaConnect(int32_t medium, int32_t stop) { nokia_.NokiaConnect(medium, stop); }
  // The Nokia poll of the supervisor; true when the table changed.
  bool PollNokiaDevices();
  NokiaLayer& nokia_layer() { return nokia_; }

 private:
  std::string bt_helper_path_;
  // Declared after env_, from which it takes its provider.
  NokiaLayer nokia_{env_.nokia_layer, env_.start_program};
  // At start: media monitoring for the Nokia search's media.
  void StartNokiaMonitoring();
};

}  // namespace conman
