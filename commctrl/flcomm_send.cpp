// flcomm send COMn CMD...: opens the port through the comm server that
// serves it (starting one when none does) as an attached client, and prints
// the phone's answer to each command.
// flcomm send --port N|--id ID CMD...: the same through the connection
// manager, which finds the phone's port (by number, IMEI or Bluetooth
// address) and has its comm server take this client.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commctrl/comm_control.h"
#include "commctrl/comm_port_client.h"
#include "commctrl/comm_text.h"
#include "commctrl/flcomm_manager.h"
#include "commctrl/flcomm_output.h"
#include "commctrl/flcomm_port_session.h"
#include "commctrl/flcomm_subcommands.h"
#include "common/ovcomm_protocol.h"

namespace flcomm {
namespace {

// The default for --answer-timeout. It is passed to the server as the answer time-out and is the
// number named in the no-answer messages.
constexpr int64_t kDefaultAnswerTimeoutMs = 2000;
// How long a phone the manager cannot open yet is looked for (never longer
// than --timeout).
constexpr int64_t kLookForPhoneMs = 15000;
// What an incomplete answer shows of itself in a message.
constexpr size_t kShownChars = 160;

// With the defaults this prints 90 for --timeout and, through %g, 2 for the answer time-out.
void PrintSendUsage(FILE* out) {
  std::fprintf(
      out,
      "Usage: flcomm send COMn [--timeout SECONDS] [--answer-timeout SECONDS] [--raw] CMD...\n"
      "       flcomm send --port N|--id ID [options] CMD...\n\n"
      "Opens the port as an attached client of the comm server (ovCommX) that serves\n"
      "it, or of one started for it (which finds the phone's baud rate first); other\n"
      "programs using the same port are served in turn. Sends each command, with a\n"
      "carriage return added, and prints the phone's answer: the command (the phone's\n"
      "echo) and the answer's lines, control bytes shown as \\xNN.\n"
      "With --port or --id the port is opened through the connection manager\n"
      "(ovConMan, started when none runs): --port N by its number, --id by the\n"
      "phone's IMEI or Bluetooth address as \"flcomm list\" shows it; a phone the\n"
      "manager cannot open yet (it has just started and is still looking) is tried\n"
      "again for up to 15 seconds (at most --timeout).\n"
      "Example: flcomm send COM5 AT+CGMI AT+CGMM\n"
      "         flcomm send --id 356480012345678 AT+CGMI\n"
      "Exit status 0 when every command was answered (with OK, ERROR or another final\n"
      "result), 1 when any was not, 2 for wrong arguments.\n\n"
      "  --timeout SECONDS         longest wait for the port to open and for the comm\n"
      "                            server's reply to each command (default %d)\n"
      "  --answer-timeout SECONDS  how long the phone may take to begin its answer\n"
      "                            (default %g)\n"
      "  --raw                     print the answers byte for byte, as they came\n",
      static_cast<int>(kDefaultTimeoutMs / 1000), kDefaultAnswerTimeoutMs / 1000.0);
}

// Holds either port (COMn or --port) or id, never both, because the parser refuses a second one.
struct SendArgs {
  int32_t port = 0;
  bool through_manager = false;  // --port or --id
  // Set only by --id. When it is empty, SendThroughManager selects by port number.
  std::string id;
  // Bounds opening the port and the server's reply to each command. Through the manager it becomes
  // connect_ms and caps the look for the phone.
  int64_t timeout_ms = kDefaultTimeoutMs;
  int64_t answer_timeout_ms = kDefaultAnswerTimeoutMs;
  bool raw = false;
  // Kept in the order given; each is sent with a carriage return added.
  std::vector<std::string> commands;
};

// Parses a seconds option's value; 0 parsed, else the exit code.
int SecondsValue(const std::vector<std::string>& args, size_t* i, int64_t* out) {
  const std::string& option = args[*i];
  // *i is the option's index. On success it is left on the value, so the caller's loop steps past
  // it.
  if (*i + 1 >= args.size()) {
    std::fprintf(stderr, "flcomm send: %s needs a value (a number of seconds)\n", option.c_str());
    return 2;
  }
  const auto ms = commctrl::ParseSeconds(args[++*i]);
  if (!ms) {
    std::fprintf(stderr, "flcomm send: %s needs a positive number of seconds, not \"%s\"\n",
                 option.c_str(), args[*i].c_str());
    return 2;
  }
  *out = *ms;
  return 0;
}

// 0 parsed, -1 help shown, otherwise the exit code to leave with.
int ParseSendArgs(const std::vector<std::string>& args, SendArgs* out) {
  // After "--" every argument is a port name or a command, so a command may then begin with
  // dashes.
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_done && (arg == "--help" || arg == "-h")) {
      PrintSendUsage(stdout);
      return -1;
    } else if (!options_done && arg == "--raw") {
      out->raw = true;
    } else if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "--port" || arg == "--id")) {
      // Any earlier COMn, --port or --id refuses another: "send COM5 --id X" exits with 2.
      if (out->port != 0 || !out->id.empty()) {
        std::fprintf(stderr, "flcomm send: give one port or id\n");
        return 2;
      }
      // An empty value is refused, so an empty id never reaches the manager.
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        std::fprintf(stderr, "flcomm send: %s needs a value\n", arg.c_str());
        return 2;
      }
      const std::string& value = args[++i];
      out->through_manager = true;
      if (arg == "--id") {
        out->id = value;
      } else if (const auto port = commctrl::ParsePortName(value)) {
        out->port = *port;
      } else {
        std::fprintf(stderr, "flcomm send: --port needs a port number (N or COMn), not \"%s\"\n",
                     value.c_str());
        return 2;
      }
    } else if (!options_done && (arg == "--timeout" || arg == "--answer-timeout")) {
      const int rc =
          SecondsValue(args, &i, arg == "--timeout" ? &out->timeout_ms : &out->answer_timeout_ms);
      if (rc != 0) return rc;
    } else if (out->port == 0 && !out->through_manager) {
      const auto port = commctrl::ParsePortName(arg);
      if (!port) {
        std::fprintf(stderr, "flcomm send: \"%s\" is not a port name (COMn)\n\n", arg.c_str());
        PrintSendUsage(stderr);
        return 2;
      }
      out->port = *port;
    } else if (!options_done && arg.size() > 1 && arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "flcomm send: unknown option \"%s\"\n\n", arg.c_str());
      PrintSendUsage(stderr);
      return 2;
    } else {
      out->commands.push_back(arg);
    }
  }
  if ((out->port == 0 && out->id.empty()) || out->commands.empty()) {
    std::fprintf(stderr,
                 "flcomm send: give a port and at least one command (for example: "
                 "flcomm send COM5 AT+CGMI)\n\n");
    PrintSendUsage(stderr);
    return 2;
  }
  // Refused here, before any port is opened for nothing.
  for (const std::string& command : out->commands) {
    // The length is that of the command with its carriage return, as the server receives it.
    const size_t length = commctrl::WithCarriageReturn(command).size();
    if (length > commctrl::kMaxCommandChars) {
      std::fprintf(stderr,
                   "flcomm send: a command of %zu characters is too long: the comm server takes "
                   "at most %zu characters per command (carriage return included)\n",
                   length, commctrl::kMaxCommandChars);
      return 2;
    }
  }
  return 0;
}

// A shortened, visible copy of an answer for a message.
std::string Shown(const std::string& bytes) {
  const std::string visible = commctrl::VisibleText(bytes);
  // A visible text of 200 characters keeps its first 160 plus "..."; one of 160 or fewer is kept
  // whole. Escapes such as \xNN count toward the 160.
  return visible.size() <= kShownChars ? visible : visible.substr(0, kShownChars) + "...";
}

// kAnswered counts toward success. kMissing fails the run, but the next command is still sent.
// kFatal stops the sending.
enum class Step { kAnswered, kMissing, kFatal };

// Prints one command's outcome: the answer on standard output, what went
// wrong on standard error.
Step Report(const std::string& command, const commctrl::Exchange& e, int32_t result,
            const SendArgs& a, Output* out) {
  // This is checked before the other results, so this case is kMissing and sending goes on.
  if (e.receive_result == ovcomm::kErrNothing) {
    std::fprintf(stderr, "flcomm send: %s: the comm server could not pass the answer on\n",
                 command.c_str());
    return Step::kMissing;
  }
  if (e.send_result != 0 || e.receive_result != 0) {
    // The send's failure is reported before the receive's. A kErrTimeout is replaced by the call's
    // own result, SendReceive's return or the control's result as a number.
    const int32_t failure = e.send_result != 0 ? e.send_result : e.receive_result;
    std::fprintf(
        stderr, "flcomm send: %s: %s\n", command.c_str(),
        commctrl::TransferResultText(failure == ovcomm::kErrTimeout ? result : failure).c_str());
    return Step::kFatal;
  }
  const std::string sent = commctrl::WithCarriageReturn(command);
  const std::string bytes = commctrl::BytesFromAnswer(e.answer);
  // The sent text lets the classifier tell the phone's echo from its answer.
  const commctrl::AnswerKind kind = commctrl::ClassifyAnswer(bytes, sent);
  // --raw writes whatever came, complete or not, while the answer's kind still decides the step
  // and the messages below.
  if (a.raw) {
    out->Write(bytes);
  } else if (kind == commctrl::AnswerKind::kComplete) {
    // Each answer under its command: the phone's echo, or the command when
    // the phone does not echo.
    if (!commctrl::StartsWithEcho(bytes, sent)) out->Write(commctrl::VisibleText(command) + "\n");
    // In plain mode an answer that is not complete prints nothing on standard output; only the
    // message below describes it.
    out->Write(commctrl::VisibleAnswerLines(bytes));
  }
  const long long ms = static_cast<long long>(a.answer_timeout_ms);
  switch (kind) {
    case commctrl::AnswerKind::kComplete:
      return Step::kAnswered;
    case commctrl::AnswerKind::kNone:
      std::fprintf(stderr, "flcomm send: no answer to %s within %lld ms\n",
                   commctrl::VisibleText(command).c_str(), ms);
      return Step::kMissing;
    case commctrl::AnswerKind::kEchoOnly:
      std::fprintf(stderr,
                   "flcomm send: no answer to %s within %lld ms (the phone only echoed the "
                   "command)\n",
                   commctrl::VisibleText(command).c_str(), ms);
      return Step::kMissing;
    case commctrl::AnswerKind::kIncomplete:
      std::fprintf(stderr,
                   "flcomm send: no complete answer to %s within %lld ms: what came ends without "
                   "OK or ERROR, so it is not a phone's answer (or only part of one): %s\n",
                   commctrl::VisibleText(command).c_str(), ms, Shown(bytes).c_str());
      return Step::kMissing;
  }
  // Reached only for an AnswerKind value the switch does not list.
  return Step::kMissing;
}

// Sends the commands in turn. True when every one was answered; stops at
// a failure of the port, the server or standard output.
bool SendAll(commctrl::CommPortClient& client, const SendArgs& a, Output* out) {
  bool all = true;
  for (const std::string& command : a.commands) {
    commctrl::Exchange e;
    // timeout_ms bounds the server's reply to this command. The phone's own wait is the answer
    // time-out set after opening.
    const int32_t r = client.SendReceive(
        commctrl::CommandFromBytes(commctrl::WithCarriageReturn(command)), a.timeout_ms, &e);
    const Step step = Report(command, e, r, a, out);
    // A failed write to standard output stops before the next command is sent.
    if (!out->ok()) return false;
    if (step == Step::kFatal) return false;
    // Once false, all stays false, yet the later commands are still sent.
    all = all && step == Step::kAnswered;
  }
  return all;
}

// Sends the commands in turn through the comm control. True when every
// one was answered.
bool SendAllThroughControl(commctrl::CommControl& control, const SendArgs& a, Output* out) {
  bool all = true;
  for (const std::string& command : a.commands) {
    commctrl::Exchange e;
    // The command goes as typed, with no time-out per call. The control works with the connect
    // time and answer time-out set in SendThroughManager.
    const commctrl::CommResult r = control.SendAndReceive(command, &e);
    // ToInt turns the control's result into the number that Report shows in place of a timeout.
    const Step step = Report(command, e, commctrl::ToInt(r), a, out);
    if (!out->ok() || step == Step::kFatal) return false;
    all = all && step == Step::kAnswered;
  }
  return all;
}

int SendThroughManager(const SendArgs& a) {
  // Names the phone in messages: "COM5" for --port 5, "the phone X" for --id X.
  const std::string what = a.id.empty() ? ovcomm::ComName(a.port) : "the phone " + a.id;
  commctrl::CommControlOptions options = ManagerClientOptions("send");
  // connect_ms is the whole --timeout, while the look below is capped at 15 s. --timeout 10 looks
  // for 10 s; the default 90 looks for 15 s.
  options.connect_ms = a.timeout_ms;
  commctrl::CommControl control(options);
  if (!AttachToManager("send", &control)) return 1;
  Output out("send");
  bool ok = false;
  const commctrl::CommResult selected =
      a.id.empty() ? control.SelectPort(a.port) : control.SelectPort(a.id);
  if (selected != commctrl::CommResult::kOk) {
    std::fprintf(stderr, "flcomm send: %s\n", control.last_error().c_str());
  } else if (control.SetTimeout(static_cast<int32_t>(a.answer_timeout_ms)) !=
                 commctrl::CommResult::kOk ||
             ConnectLooking("send", what, a.id, std::min(kLookForPhoneMs, a.timeout_ms),
                            &control) != commctrl::CommResult::kOk) {
    std::fprintf(stderr, "flcomm send: cannot open %s: %s\n", what.c_str(),
                 control.last_error().c_str());
  } else {
    ok = SendAllThroughControl(control, a, &out);
  }
  // Runs on every path after a successful attach, including a failed selection or connect.
  control.Disconnect();
  control.StopClient();
  // Finish runs only when every command was answered. Otherwise the status is 1 and main's
  // FinishStandardOutput does the last flush.
  return ok && out.Finish() ? 0 : 1;
}

}  // namespace

int Run_send(const std::vector<std::string>& args) {
  SendArgs a;
  // -1 means help was printed, which gives exit 0; 2 stays 2.
  if (const int rc = ParseSendArgs(args, &a); rc != 0) return rc < 0 ? 0 : rc;
  // --port and --id use no port session; the manager and its comm server do the opening.
  if (a.through_manager) return SendThroughManager(a);
  const std::string name = ovcomm::ComName(a.port);

  PortSession session;
  // OpenPortSession has already printed why it failed and left nothing running.
  if (!OpenPortSession("send", a.port, &session)) return 1;
  Output out("send");
  bool ok = false;
  commctrl::CommPortClient client;
  // The confirmation's value is never read; only the request's result matters.
  platform::LPARAM ignored = 0;
  // The chain attaches, opens, sets the answer time-out and sends. Each step runs only when the
  // one before returned 0, and the first failure is the one reported.
  if (const int32_t attached = client.Attach(session.port_window, kShortAnswerMs); attached != 0) {
    // The client's own error text is preferred; otherwise the result code is described.
    if (!client.last_error().empty()) {
      std::fprintf(stderr, "flcomm send: %s\n", client.last_error().c_str());
    } else {
      std::fprintf(stderr, "flcomm send: the port window of %s did not answer (%s)\n", name.c_str(),
                   commctrl::TransferResultText(attached).c_str());
    }
  } else if (const int32_t opened = client.Open(a.timeout_ms); opened != 0) {
    std::fprintf(stderr, "flcomm send: %s\n", commctrl::OpenResultText(opened, name).c_str());
  } else if (const int32_t set = client.Request(
                 ovcomm::WM_ovCommSetTimeout, static_cast<platform::LPARAM>(a.answer_timeout_ms),
                 ovcomm::WM_ovCommSetTimeoutCfm, kShortAnswerMs, &ignored);
             set != 0) {
    std::fprintf(stderr, "flcomm send: the answer time-out of %s could not be set (%s)\n",
                 name.c_str(), commctrl::TransferResultText(set).c_str());
  } else {
    ok = SendAll(client, a, &out);
  }
  // Reached on every path after the session opened, so this program's use of the port always ends.
  // The client is detached when it is attached.
  ClosePortSession(&session, &client);
  return ok && out.Finish() ? 0 : 1;
}

}  // namespace flcomm
