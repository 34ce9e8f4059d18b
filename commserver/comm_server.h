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
  // Quit mode 3: end the process at once.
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

  // --- lifetime ---
  bool AnyObjectBusy() const;
  void UnloadAll();

 private:
  ServerEnv env_;
  std::vector<std::unique_ptr<FormCommX>> forms_;  // kept until the server ends
  std::vector<FormCommX*> loaded_;                 // in load order
  FormCommX* main_form_ = nullptr;
};

// Window titles that keep the server alive: at least one character and not
// exactly "FormT".
bool CountsAsAlive(const std::string& title);

}  // namespace commx
