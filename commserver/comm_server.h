// The comm server process: its caller window, its port objects, its windows,
// the clients attached to it, and the message handler every window uses.
//
// One instance per process (the program's), or one per test. Everything runs
// on the process's one thread; handlers nest through pumping.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/mem_mapped_file.h"
#include "common/ovcomm_protocol.h"
#include "commserver/covcommx.h"
#include "commserver/form_commx.h"
#include "commserver/serial_link.h"
#include "commserver/timer_count.h"
#include "platform/window.h"

namespace commx {

struct AttachedClient {
  platform::HWND hwnd = 0;  // 0 = free row
  std::string name;
  std::unique_ptr<common::cMemMappedFile> input;   // "ovCommX_In" + handle: the client writes
  std::unique_ptr<common::cMemMappedFile> output;  // "ovCommX_Out" + handle: the server writes
};

// What the server needs from its surroundings; the program fills it with the
// real services, tests with fakes.
struct ServerEnv {
  SerialLink* serial = nullptr;
  // Port kind of "COMn".
  std::function<ovcomm::PortKind(const std::string& port_name)> port_kind;
  // End the process at once (quit mode 3, a termination signal). The
  // program exits normally, so that what the process holds beyond its ports
  // (mappings, windows, message sockets) is released by the exit handlers;
  // it never returns.
  std::function<void(int exit_code)> exit_process;
  // The last window was unloaded: the process ends.
  std::function<void()> all_windows_unloaded;
  // A main window unloads: delete "hWndSlave" under CommServer.
  std::function<void()> delete_hwnd_slave;
  int screen_width = 28800;  // twips
};

// Opens (or creates) a message mapping the way every writer of the family
// must: shared write cursor, offsets kept within the text reference.
std::unique_ptr<common::cMemMappedFile> OpenChannel(const std::string& name);

class CommServer {
 public:
  explicit CommServer(ServerEnv env);
  ~CommServer();
  CommServer(const CommServer&) = delete;
  CommServer& operator=(const CommServer&) = delete;

  const ServerEnv& env() const { return env_; }
  SerialLink& serial() { return *env_.serial; }

  // --- process-wide state ---
  platform::HWND caller_hwnd = 0;
  std::vector<std::unique_ptr<covCommx>> PortObjects;  // a slot may be empty
  std::string AttachedhWnds;
  std::vector<AttachedClient> attached;
  bool close_with_port = false;
  int close_ticks = 0;  // shared by all close countdowns

  // --- start-up ---
  // Main's steps from the command line on; returns the main window.
  FormCommX* Start(const std::string& command_line, bool show_main);
  // Creates a port object in a new or empty slot (with its window).
  covCommx* CreatePortObject(size_t* slot = nullptr);

  // --- windows ---
  // Creates and loads a window; null when it could not be created.
  FormCommX* NewForm();
  std::vector<FormCommX*> LoadedForms() const;
  FormCommX* FindLoadedForm(platform::HWND hwnd) const;
  FormCommX* main_form() const { return main_form_; }
  void OnFormLoaded(FormCommX& form);
  void OnFormUnloaded(FormCommX& form);

  // --- messages ---
  platform::LRESULT MsgHandlerProc(platform::HWND window, uint32_t msg, platform::WPARAM wparam,
                                   platform::LPARAM lparam);
  void AddInstance(platform::HWND window, platform::WPARAM requester, platform::LPARAM lparam);

  // --- clients ---
  void AttachApp(platform::HWND hwnd, const std::string& name);
  void DetachApp(platform::HWND hwnd);
  int GetAttachedAppIndex(platform::HWND hwnd) const;
  bool IsAttached(platform::HWND hwnd) const { return GetAttachedAppIndex(hwnd) >= 0; }
  // 1 when the caller or an attached window still has a title; otherwise
  // hands a quit request (1410, mode 1) to the first window and gives 0.
  bool CheckIfAnyAppAttached();

  // Attached clients whose windows are gone (their program ended or was
  // killed): their waiting requests are dropped from every queue and they
  // are detached. When that leaves neither the caller nor any client alive,
  // every port object is asked to quit when idle (1410, mode 1), so that no
  // port stays open for a program that is gone. Run at every watchdog tick.
  // Returns how many windows were found gone.
  int DropGoneClients();

  // --- lifetime ---
  bool AnyObjectBusy() const;
  void UnloadAll();
  // Ends the process at once (quit mode 3): nothing more is handled, every
  // open port is closed with its device settings restored and its lock
  // removed, and the process exits with `exit_code`.
  void EndProcess(int exit_code);
  // A termination signal: every port object ends as at its quit (1412 to
  // the caller, the port closed), every window unloads, and the process
  // exits with status 0.
  void EndOnSignal(int signo);
  // True once EndProcess or EndOnSignal began: messages are not handled.
  bool ending() const { return ending_; }
  // (Re)starts the main window's watchdog (its TimerInit, count kWatchdogCount).
  void ArmWatchdog();
  // The main window's watchdog tick: ends the server when nobody is left.
  void Watchdog(FormCommX& main);
  // A port's close countdown ran out: with the close-with-port mark, the
  // server ends with it. True when it ended (every window unloaded).
  bool EndWithClosedPort(FormCommX& form);
  // Counts a close tick of any port; every eighth looks for the clients.
  void CountCloseTick();

 private:
  ServerEnv env_;
  std::vector<std::unique_ptr<FormCommX>> forms_;  // kept until the server ends
  std::vector<FormCommX*> loaded_;                 // in load order
  FormCommX* main_form_ = nullptr;
  bool ending_ = false;

  // The caller or an attached window still has a title.
  bool AnyWindowAlive() const;
  void StopAllTimers();
  std::unique_ptr<TimerCount> watchdog_count_;  // in the main window's TimerInit
};

// Window titles that keep the server alive: at least one character and not
// exactly "FormT".
bool CountsAsAlive(const std::string& title);

}  // namespace commx
