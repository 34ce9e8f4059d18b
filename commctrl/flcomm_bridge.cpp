// flcomm bridge --port N|--id ID [--link PATH] [--wait]: gives a program
// that knows only serial ports (gammu, minicom, a script) a pseudo-terminal
// of its own that behaves like the phone's port, while the phone stays
// shared: every command line the program writes becomes one request in the
// port's queue at the comm server, as an attached client through the
// connection manager. The line discipline is commctrl/bridge/.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "commctrl/bridge/line_discipline.h"
#include "commctrl/bridge/pty_endpoint.h"
#include "commctrl/comm_control.h"
#include "commctrl/comm_text.h"
#include "commctrl/flcomm_manager.h"
#include "commctrl/flcomm_subcommands.h"
#include "commctrl/known_phones.h"
#include "common/ovcomm_protocol.h"
#include "platform/event_loop.h"
#include "platform/window.h"

namespace flcomm {
namespace {

// Longest wait of the loop between looks at the stop flag and the output.
constexpr int64_t kLookMs = 100;
// While the phone is away (--wait), how often the bridge tries to reach it.
constexpr int64_t kRetryMs = 2000;
// Longest wait for the phone's port to open (may include a probe of every
// baud rate).
constexpr int64_t kConnectMs = 60000;
// How long a first open is tried again.
constexpr int64_t kFirstLinkMs = 15000;
// While a program has the pseudo-terminal open, the port's idle close time
// is set again this often, well inside it, so the port stays open.
constexpr int32_t kHoldOpenSeconds = 15;
constexpr int64_t kHoldRefreshMs = 5000;

volatile std::sig_atomic_t g_stop = 0;
void OnStopSignal(int) { g_stop = 1; }

void PrintBridgeUsage(FILE* out) {
  std::fprintf(
      out,
      "Usage: flcomm bridge --port N|--id ID [--link PATH] [--wait] [--answer-timeout S]\n\n"
      "Opens the phone through the connection manager (started when none runs) and\n"
      "creates a pseudo-terminal that behaves like the phone's serial port, for a\n"
      "program that knows nothing of Fernlink (gammu, minicom, a script). Prints the\n"
      "pseudo-terminal's path and serves it until interrupted (Ctrl+C, SIGTERM).\n"
      "Each command line written on it (up to a carriage return) goes to the phone\n"
      "through the port's queue, in turn with every other program using the phone;\n"
      "the answer comes back as from the phone, and what the phone says on its\n"
      "own (RING, +CMTI: ...) comes between answers; while a program has the\n"
      "pseudo-terminal open, the phone's port is kept open for it. A program that\n"
      "closes the pseudo-terminal leaves it ready for the next one.\n\n"
      "Handled on the bridge for this program alone: ATE (echo), ATV (numeric\n"
      "results), ATQ, ATZ and AT&F (reset these), AT+IPR=<rate>, ATS3=/S4=/S5=.\n"
      "Refused with ERROR: ATD for a data call (ATD<number>; for a voice call goes\n"
      "to the phone), ATO, AT+CMUX=, AT+CPROT=, AT*EOBEX and \"+++\". Baud rate and\n"
      "line settings of the pseudo-terminal are accepted and ignored.\n\n"
      "  --port N     the phone on port N (N or COMn)\n"
      "  --id ID      the phone with this IMEI or Bluetooth address (flcomm list)\n"
      "  --link PATH  also make PATH a symbolic link to the pseudo-terminal\n"
      "  --answer-timeout SECONDS\n"
      "               how long the phone may take to begin an answer; sets the\n"
      "               port's receive time-out, for every client of the port\n"
      "               (default: leave the port's, 2 s unless a client changed it)\n"
      "  --wait       when the phone goes away, keep the pseudo-terminal (commands\n"
      "               get ERROR) until it comes back; also wait for it at start.\n"
      "               Without --wait the pseudo-terminal is closed (the program\n"
      "               reads end of file) and flcomm bridge ends with status 1.\n");
}

struct BridgeArgs {
  int32_t port = 0;
  int64_t answer_timeout_ms = 0;  // 0: the port's own
  std::string id;
  std::string link;
  bool wait = false;
};

// 0 parsed, -1 help shown, otherwise the exit code.
int ParseBridgeArgs(const std::vector<std::string>& args, BridgeArgs* out) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size() && !args[i + 1].empty();
    if (arg == "--help" || arg == "-h") {
      PrintBridgeUsage(stdout);
      return -1;
    } else if (arg == "--wait") {
      out->wait = true;
    } else if (arg == "--answer-timeout") {
      const auto ms = has_value ? commctrl::ParseSeconds(args[i + 1]) : std::nullopt;
      if (!ms) {
        std::fprintf(stderr,
                     "flcomm bridge: --answer-timeout needs a positive number of seconds\n");
        return 2;
      }
      out->answer_timeout_ms = *ms;
      ++i;
    } else if ((arg == "--port" || arg == "--id" || arg == "--link") && !has_value) {
      std::fprintf(stderr, "flcomm bridge: %s needs a value\n", arg.c_str());
      return 2;
    } else if (arg == "--link") {
      out->link = args[++i];
    } else if (arg == "--port" || arg == "--id") {
      if (out->port != 0 || !out->id.empty()) {
        std::fprintf(stderr, "flcomm bridge: give one port or id\n");
        return 2;
      }
      const std::string& value = args[++i];
      if (arg == "--id") {
        out->id = value;
      } else if (const auto port = commctrl::ParsePortName(value)) {
        out->port = *port;
      } else {
        std::fprintf(stderr, "flcomm bridge: --port needs a port number (N or COMn), not \"%s\"\n",
                     value.c_str());
        return 2;
      }
    } else {
      std::fprintf(stderr, "flcomm bridge: unknown argument \"%s\"\n\n", arg.c_str());
      PrintBridgeUsage(stderr);
      return 2;
    }
  }
  if (out->port == 0 && out->id.empty()) {
    std::fprintf(stderr, "flcomm bridge: give --port N or --id ID (see flcomm list)\n\n");
    PrintBridgeUsage(stderr);
    return 2;
  }
  return 0;
}

void CatchStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: a wait in the loop ends at once
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool SameId(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Makes `link` a symbolic link to `target`, replacing an older link (never
// another kind of file).
bool MakeLink(const std::string& link, const std::string& target, std::string* error) {
  struct stat st {};
  if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    *error = link + " exists and is not a symbolic link: choose another --link path";
    return false;
  }
  const std::string temporary = link + ".new-" + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(target.c_str(), temporary.c_str()) != 0 ||
      rename(temporary.c_str(), link.c_str()) != 0) {
    *error = "cannot make the link " + link + ": " + std::strerror(errno) +
             " (does its folder exist and may you write there?)";
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

// Removes `link` when it still points to `target`.
void RemoveLink(const std::string& link, const std::string& target) {
  if (link.empty()) return;
  char buf[4096];
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n > 0 && std::string(buf, static_cast<size_t>(n)) == target) unlink(link.c_str());
}

class Bridge {
 public:
  explicit Bridge(const BridgeArgs& a) : args_(a), control_(Options()) {
    what_ = a.id.empty() ? ovcomm::ComName(a.port) : "the phone " + a.id;
  }

  int Run();

 private:
  static commctrl::CommControlOptions Options() {
    commctrl::CommControlOptions o = ManagerClientOptions("bridge");
    o.connect_ms = kConnectMs;
    return o;
  }
  bool IsOurs(const std::string& device) const;
  // Opens the phone's port; false when it cannot, with the reason said
  // unless `quiet` (while waiting for a phone that is away).
  bool Link(bool quiet = false);
  // Link at start: a phone the manager has only just found may need a
  // moment before its port can be opened, and a manager that has just
  // started may not have found it yet.
  bool FirstLink();
  // Sends the lines due; false when the phone went away meanwhile.
  bool Serve();
  void Flush() { pty_.Flush(lines_.output()); }
  // Keeps the port open while a program has the pseudo-terminal open: the
  // comm server reads what the phone says on its own (RING, +CMTI) only
  // while the port is open, and a program waiting for a call must get it as
  // on the phone's own port. A bridge that ends gives the port back one
  // close time later.
  void HoldPortOpen();

  BridgeArgs args_;
  std::string what_;
  commctrl::CommControl control_;
  bridge::PtyEndpoint pty_;
  bridge::LineDiscipline lines_;
  bool phone_here_ = false;
  bool recheck_ = false;  // the manager reported our phone gone: is it?
  int64_t next_try_ = 0;
  int64_t next_hold_ = 0;
};

bool Bridge::IsOurs(const std::string& device) const {
  const std::vector<std::string> f = commctrl::DeviceFields(device);
  if (f.empty()) return false;
  if (args_.id.empty()) return f[0] == ovcomm::ComName(args_.port);
  return f.size() > 3 && SameId(f[3], args_.id);
}

bool Bridge::Link(bool quiet) {
  if (control_.connected()) return true;
  const commctrl::CommResult r = control_.Connect();
  if (r == commctrl::CommResult::kOk) return true;
  if (!quiet) {
    std::fprintf(stderr, "flcomm bridge: cannot open %s: %s\n", what_.c_str(),
                 control_.last_error().c_str());
  }
  return false;
}

bool Bridge::FirstLink() {
  if (ConnectLooking("bridge", what_, args_.id, kFirstLinkMs, &control_, &g_stop) ==
      commctrl::CommResult::kOk) {
    return true;
  }
  std::fprintf(stderr, "flcomm bridge: cannot open %s: %s\n", what_.c_str(),
               control_.last_error().c_str());
  return false;
}

void Bridge::HoldPortOpen() {
  if (!pty_.program_present()) {
    next_hold_ = 0;  // the next program holds it at once
    return;
  }
  if (!phone_here_ || platform::TickCount() < next_hold_) return;
  next_hold_ = platform::TickCount() + kHoldRefreshMs;
  if (!Link(true)) {
    recheck_ = true;  // a phone that cannot be opened again is looked at as gone
    return;
  }
  // Left unconfirmed by a busy queue, it is set again at the next refresh,
  // still inside the close time.
  control_.SetCloseAfter(kHoldOpenSeconds);
}

bool Bridge::Serve() {
  while (!g_stop) {
    const std::optional<std::string> line = lines_.TakeCommand();
    Flush();
    if (!line) return true;
    if (!phone_here_) {
      lines_.CommandAnswered(std::nullopt);
      continue;
    }
    if (!Link()) {
      lines_.CommandAnswered(std::nullopt);
      return false;
    }
    commctrl::Exchange e;
    commctrl::CommResult r = control_.SendAndReceive(*line, &e);
    if (r == commctrl::CommResult::kNotOpen || !control_.connected()) {
      // The link ended (the port's idle close, a server that ended): once
      // more on a new one.
      if (!Link()) {
        lines_.CommandAnswered(std::nullopt);
        return false;
      }
      r = control_.SendAndReceive(*line, &e);
    }
    if (r == commctrl::CommResult::kOk && e.send_result == 0 && e.receive_result == 0) {
      // A phone that says nothing leaves the program waiting, as it would
      // on the phone's own port.
      if (e.answer.empty()) {
        std::fprintf(stderr, "flcomm bridge: no answer to %s within the answer time-out\n",
                     commctrl::VisibleText(*line).c_str());
      }
      lines_.CommandAnswered(commctrl::BytesFromAnswer(e.answer));
    } else {
      lines_.CommandAnswered(std::nullopt);
    }
  }
  return true;
}

int Bridge::Run() {
  control_.PhoneDisconnected = [this](const std::string& device) {
    if (phone_here_ && IsOurs(device)) recheck_ = true;
  };
  control_.PhoneConnected = [this](const std::string& device) {
    if (!phone_here_ && IsOurs(device)) next_try_ = 0;
  };
  if (!AttachToManager("bridge", &control_)) return 1;
  const commctrl::CommResult selected =
      args_.id.empty() ? control_.SelectPort(args_.port) : control_.SelectPort(args_.id);
  if (selected != commctrl::CommResult::kOk) {
    std::fprintf(stderr, "flcomm bridge: %s\n", control_.last_error().c_str());
    control_.StopClient();
    return 2;
  }
  if (args_.answer_timeout_ms > 0 && control_.SetTimeout(static_cast<int32_t>(
                                         args_.answer_timeout_ms)) != commctrl::CommResult::kOk) {
    std::fprintf(stderr, "flcomm bridge: %s\n", control_.last_error().c_str());
    control_.StopClient();
    return 1;
  }
  phone_here_ = FirstLink();
  if (!phone_here_ && !args_.wait) {
    control_.StopClient();
    return 1;
  }
  std::string error;
  pty_.OnData = [this](std::string_view bytes) {
    lines_.Feed(bytes);
    Flush();
  };
  pty_.OnClosed = [this] { lines_.Reset(); };
  // What the phone says on its own goes to the program that has the port
  // open (nobody keeps it for a later one).
  control_.Unsolicited = [this](const std::string& line) {
    if (!pty_.program_present()) return;
    lines_.Unsolicited(line);
    Flush();
  };
  if (!pty_.Open(&error) || (!args_.link.empty() && !MakeLink(args_.link, pty_.path(), &error))) {
    std::fprintf(stderr, "flcomm bridge: %s\n", error.c_str());
    pty_.Close();
    control_.Disconnect();
    control_.StopClient();
    return 1;
  }
  std::printf("%s\n", pty_.path().c_str());
  std::fflush(stdout);
  if (!phone_here_) std::fprintf(stderr, "flcomm bridge: waiting for %s\n", what_.c_str());

  int rc = 0;
  while (!g_stop) {
    platform::PumpFor(kLookMs);
    if (!platform::IsWindow(control_.manager_window())) {
      std::fprintf(stderr, "flcomm bridge: the connection manager ended\n");
      rc = 1;
      break;
    }
    if (recheck_) {
      // The manager reports the port gone; it may only have been closed
      // while idle: the phone is gone when it cannot be opened again.
      recheck_ = false;
      control_.Disconnect();
      phone_here_ = Link();
      if (!phone_here_) {
        std::fprintf(stderr, "flcomm bridge: %s went away\n", what_.c_str());
        if (!args_.wait) {
          rc = 1;
          break;
        }
        next_try_ = platform::TickCount() + kRetryMs;
      }
    }
    HoldPortOpen();
    if (!phone_here_ && platform::TickCount() >= next_try_) {
      phone_here_ = Link(true);
      next_try_ = platform::TickCount() + kRetryMs;
      if (phone_here_) std::fprintf(stderr, "flcomm bridge: %s is back\n", what_.c_str());
    }
    if (!Serve()) {
      phone_here_ = false;
      std::fprintf(stderr, "flcomm bridge: %s went away\n", what_.c_str());
      if (!args_.wait) {
        rc = 1;
        break;
      }
      next_try_ = platform::TickCount() + kRetryMs;
    }
    Flush();
  }
  RemoveLink(args_.link, pty_.path());
  // The program still on the port reads end of file.
  pty_.Close();
  control_.Disconnect();
  control_.StopClient();
  return rc;
}

}  // namespace

int Run_bridge(const std::vector<std::string>& args) {
  BridgeArgs a;
  if (const int rc = ParseBridgeArgs(args, &a); rc != 0) return rc < 0 ? 0 : rc;
  CatchStopSignals();
  Bridge bridge(a);
  return bridge.Run();
}

}  // namespace flcomm
