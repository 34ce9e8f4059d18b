// The comm control: what a client program (the remote keypad, flcomm, an
// outside program) uses to reach phones through the connection manager.
//
// A client attaches to the manager (StartClient), which sends it its phone
// table and every later change; the control keeps a copy (phones()) and
// raises events for the changes. To talk to a phone the client selects a
// port or a phone id (SelectPort) and connects: the manager has the comm
// server that owns the port attach the client, and from then on the
// client's commands go straight to that server's port window
// (SendAndReceive) until Disconnect or until the link ends by itself
// (PortClosed).
//
// Threading and the event loop. One thread: the control's calls, its events
// and the platform's event loop (platform/event_loop.h; any backend, Qt's
// included) all run on it. A call that waits for an answer pumps the loop,
// so timers and other windows of the program keep working meanwhile; every
// wait ends early when the window it waits on (the manager's, the port
// window) is gone. Events are raised from the loop, never inside a call of
// this control: what arrives during a call is raised after it returns, at
// the next pump. An event handler may call the control again (but must
// not destroy it).
//
// Results are CommResult values (comm_result.h): the protocol's codes as
// the manager and the port window answer them, and the client side's own.
// After a failure, last_error() says what failed and what to do.
//
// Ownership: the control owns one window (its client window, whose handle
// names its shared-memory channels) from StartClient to StopClient. Not
// copyable; destroying it stops the client.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commctrl/comm_port_client.h"
#include "commctrl/comm_result.h"
#include "commctrl/known_phones.h"
#include "commctrl/manager_link.h"
#include "commctrl/message_inbox.h"
#include "common/mem_mapped_file.h"
#include "platform/event_loop.h"
#include "platform/window.h"

namespace commctrl {

struct CommControlOptions {
  // The name the manager is told at attach; also the client window's title.
  std::string client_name = "Fernlink comm control";
  // Starts the manager when none runs; empty: ovConMan from the folder of
  // the running program.
  ManagerStarter start_manager;
  // Longest wait for a started manager to get ready.
  int64_t manager_start_ms = 10000;
  // Longest wait for a confirmation (attach, detach, time-out, close).
  int64_t answer_ms = 5000;
  // Longest wait of Connect: it may include a comm server's start and a
  // probe of every baud rate.
  int64_t connect_ms = 90000;
};

// Something the manager sent to this client, as it came.
struct Indication {
  uint32_t msg = 0;           // 1445, 1447, 1474, 1475, 1476, 1478, 1479
  platform::WPARAM from = 0;  // the sender's window (0 for 1445, 1447, 1479)
  platform::LPARAM lparam = 0;
  std::string text;  // the device text of 1474-1476 (UTF-8); empty for the others
};

class CommControl {
 public:
  explicit CommControl(CommControlOptions options = {});
  ~CommControl();
  CommControl(const CommControl&) = delete;
  CommControl& operator=(const CommControl&) = delete;

  // --- events (set before StartClient) --------------------------------------
  // The phone list: one DeviceString a line, lines joined by CR LF. Raised
  // once the manager's table has come in after StartClient, and by
  // RefreshPhones.
  std::function<void(const std::string& list)> PhoneList;
  // The manager reports a phone gone (1476): the removal notice (fields 0
  // to 4) or the port's last connect string (seven fields).
  std::function<void(const std::string& device)> PhoneDisconnected;
  // The manager reports a phone answering on its port (1475), also for the
  // phones of its table that have a live port when the table is sent.
  std::function<void(const std::string& device)> PhoneConnected;
  // The link made by Connect has ended without Disconnect: the port was
  // closed (its idle countdown ran out, another program closed it) or the
  // comm server ended.
  std::function<void()> PortClosed;
  // A line the phone sent on its own (RING, +CMTI: ...), without line
  // breaks; only while linked.
  std::function<void(const std::string& line)> Unsolicited;
  // Everything the manager sends this client, for programs that show it;
  // raised before the event the message gives rise to.
  std::function<void(const Indication&)> OnIndication;

  // --- calls -----------------------------------------------------------------
  // Attaches to the manager (starting it when none runs) and waits for its
  // confirmation. kOk (also when already attached); kCommServerUnreachable
  // the manager could not be found, started or it ended; kOpenFailed this
  // side's window or channels could not be had; kTimeout no confirmation.
  CommResult StartClient();
  // Ends a link (as Disconnect), detaches from the manager and waits for
  // its confirmation (so that every message it sent before has been taken
  // in), then lets the window go. No event is raised after it.
  void StopClient();
  // Has the manager show its phones window (starting the manager when none
  // runs). kOk or kCommServerUnreachable.
  CommResult ShowConnections();
  // Raises PhoneList with the list as kept now; attaches again first when
  // the manager went away meanwhile. kOk, or as StartClient.
  CommResult RefreshPhones();
  // Chooses what Connect opens: a port number (1-65535), or a phone's id:
  // its IMEI or Bluetooth address ("COMn" selects port n). kOk; kNoPort for
  // a port number out of range; kNoId for an empty id.
  CommResult SelectPort(int32_t port);
  CommResult SelectPort(const std::string& port_or_id);
  // The phone's answer time-out for the link, ms; sent at once when linked,
  // else at Connect. kOk, or why the port window did not confirm it.
  CommResult SetTimeout(int32_t ms);
  // Seconds of idleness after which the comm server closes the port; as
  // SetTimeout.
  CommResult SetCloseAfter(int32_t seconds);
  // Opens the selected port through the manager. kOk when linked (at once
  // when already linked to the same selection); kNoPort nothing selected, or
  // the manager refused the port; kNotFound no phone with that id (pairing
  // of a Bluetooth device without port has been started instead);
  // kTimeout (retry once); the port window's open result (kOpenFailed,
  // kSettingsRefused, ...); kCommServerUnreachable, kServerEnded.
  CommResult Connect();
  // Sends `command` (bytes; a carriage return is added unless it ends with
  // one) and puts the phone's whole answer into *answer (bytes). kOk;
  // kNotOpen without a link; kTimeout (retry once); the send or receive
  // result of the port window; kServerEnded or kPeerWindowClosed when the
  // link ended (PortClosed follows).
  CommResult SendAndReceive(const std::string& command, std::string* answer);
  // The same with the whole round trip (send and receive results apart).
  CommResult SendAndReceive(const std::string& command, Exchange* exchange);
  // Ends the link: the port is closed when idle, or at once with `at_once`
  // (waiting for the port window's confirmation), and the client detached
  // from the port window. No PortClosed is raised for it.
  void Disconnect(bool at_once = false);
  // Asks the manager to pair with a Bluetooth address (12 characters);
  // the outcome arrives as indications. kOk once asked; kNoId for an empty
  // address; as StartClient when the manager cannot be reached.
  CommResult PairPhone(const std::string& address);

  // --- state -------------------------------------------------------------------
  bool started() const { return manager_ != 0; }
  bool connected() const { return port_client_.port_window() != 0; }
  platform::HWND hwnd() const { return inbox_.hwnd(); }
  platform::HWND manager_window() const { return manager_; }
  platform::HWND port_window() const { return port_client_.port_window(); }
  // What failed in the last failing call, and what to do; empty after a
  // call that succeeded.
  const std::string& last_error() const { return last_error_; }
  const KnownPhones& phones() const { return phones_; }

 private:
  struct Selection {
    int32_t port = 0;  // 0: by id
    std::string id;
    bool operator==(const Selection&) const = default;
  };
  struct Pending {
    enum class Kind {
      kIndication,
      kPhoneList,
      kConnected,
      kDisconnected,
      kPortClosed,
      kUnsolicited
    } kind;
    Indication indication;
    std::string text;
  };
  class CallScope;

  // The manager's window, attaching first when needed.
  CommResult EnsureStarted();
  // Finds or starts the manager; kOk or kCommServerUnreachable.
  CommResult ReachManagerWindow();
  // Makes the window and its output channel; kOk or kOpenFailed.
  CommResult OpenWindow();
  // Writes a text into "ovCommMain" for the manager; the reference, or
  // nullopt with last_error_ set.
  std::optional<int32_t> WriteForManager(const std::string& text);
  // Handles what arrives at the window; true when it was dealt with.
  bool Listen(const Received& r);
  // The link is over without Disconnect: PortClosed.
  void LinkLost();
  // Sets the answer time-out and close-after values on the port window.
  CommResult ApplyLinkSettings();
  CommResult RequestOnPort(uint32_t msg, platform::LPARAM lparam, uint32_t cfm);
  void Raise(Pending p);
  void RaisePending();
  void CheckLink();
  CommResult Fail(CommResult r, const std::string& error);
  CommResult Ok();

  CommControlOptions options_;
  Inbox inbox_;
  CommPortClient port_client_;
  std::unique_ptr<common::cMemMappedFile> main_channel_;  // "ovCommMain"
  platform::HWND manager_ = 0;                            // attached to this manager window
  std::optional<Selection> selection_;
  std::optional<Selection> linked_;  // what the present link was made for
  int32_t timeout_ms_ = 0;           // 0: not set
  int32_t close_after_s_ = 0;        // 0: not set
  KnownPhones phones_;
  std::string last_error_;
  std::vector<Pending> pending_;
  bool lost_ = false;  // the link ended; PortClosed is due
  int depth_ = 0;      // calls of this control under way
  platform::FormTimer events_timer_;
  platform::FormTimer link_timer_;
};

}  // namespace commctrl
