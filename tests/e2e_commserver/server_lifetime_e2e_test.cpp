// How ovCommX ends, seen from outside: killed politely (SIGTERM, SIGINT,
// SIGHUP) it gives back everything it held; killed outright (SIGKILL) it
// leaves nothing that keeps the next user, root or not, from the port; a
// client killed in the middle of its commands does not keep the port open;
// a server asked for no usable port ends like an idle one.
//
// The real program runs against flphonesim on a pseudo-terminal, with this
// test as its caller and as its client.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commctrl/comm_port_client.h"
#include "commctrl/comm_text.h"
#include "commctrl/message_inbox.h"
#include "common/ovcomm_protocol.h"
#include "platform/event_loop.h"
#include "platform/process.h"
#include "platform/serial_port.h"
#include "platform/session.h"
#include "platform/shared_memory.h"
#include "platform/testing/scoped_lock_folder.h"
#include "platform/testing/unprivileged_user.h"
#include "platform/window_table.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

using namespace ovcomm;

constexpr int64_t kWait = 10000;

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec))
    names.push_back(entry.path().lexically_relative(dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Show(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += n + " ";
  return out.empty() ? "(none)" : out;
}

// What a session holds outside the processes: its shared-memory objects,
// its runtime folder (window table, message sockets) and the serial lock
// files.
struct Census {
  int objects = 0;
  std::vector<std::string> runtime;
  std::vector<std::string> locks;
};

Census Take(const std::string& lock_dir) {
  return Census{platform::shm::CountSessionObjects(), Entries(platform::RuntimeDir()),
                Entries(lock_dir)};
}

// The device's settings as a program opening it finds them.
std::optional<termios> TermiosOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios t{};
  const bool ok = tcgetattr(fd, &t) == 0;
  close(fd);
  if (!ok) return std::nullopt;
  return t;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// Opens the port once, in a child that runs as an unprivileged user (root
// gets through what would refuse anybody else). 0 opened; 1 refused;
// 99 the user could not be taken on.
int OpenAsUnprivileged(const platform::testing::UnprivilegedUser& user, const std::string& path) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (!user.Become()) _exit(99);
    platform::serial::SerialPort port;
    const int32_t r = port.Open(path);  // once: no waiting for the port
    if (r != platform::serial::kErrorSuccess)
      std::fprintf(stderr, "open as uid %d: error %d %s\n", static_cast<int>(getuid()), r,
                   port.open_note().c_str());
    _exit(r == platform::serial::kErrorSuccess ? 0 : 1);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// ovCommX as our child, so that we see how it ended; killed on destruction.
class Server {
 public:
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Start(platform::HWND caller, const std::vector<std::string>& more = {}) {
    const std::string program = fltest::BinDir() + "/ovCommX";
    std::vector<std::string> args{program, std::to_string(caller)};
    args.insert(args.end(), more.begin(), more.end());
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    return pid_ > 0;
  }
  // Pumps until the process ended; true with *status set when it did.
  bool WaitForExit(int64_t ms, int* status) {
    const bool ended =
        platform::PumpUntil([&] { return waitpid(pid_, status, WNOHANG) == pid_; }, ms);
    if (ended) pid_ = -1;
    return ended;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

class ServerLifetimeE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    lock_dir = locks.path();
    std::string error;
    ASSERT_TRUE(phone.Start(fltest::BinDir() + "/flphonesim", {"--profile", "k800i"}, &error))
        << error;
    if (geteuid() == 0 && user.found) {
      // The phone's device as a non-root user's own serial port.
      ASSERT_EQ(chown(phone.path().c_str(), user.uid, user.gid), 0);
    }
    ASSERT_TRUE(caller.Open("lifetime caller"));
  }

  // Starts ovCommX for the caller window and has it open the phone's port
  // for a client, which sends one command. *port_window gets the window.
  void StartServing(Server& server, platform::HWND* port_window) {
    caller.messages().clear();
    ASSERT_TRUE(server.Start(caller.hwnd()));
    const auto ready = caller.WaitFor(WM_ovCommServerReady, kWait);
    ASSERT_TRUE(ready.has_value()) << "no 1364 from ovCommX";
    main_window = ready->wparam;
    platform::PostMessage(ready->wparam, WM_ovCommAddInstance, caller.hwnd(), phone.com());
    const auto added = caller.WaitFor(WM_ovCommAddInstanceCfm, kWait);
    ASSERT_TRUE(added.has_value()) << "no 1362";
    ASSERT_NE(added->wparam, 0);
    *port_window = added->wparam;
    ASSERT_EQ(client.Attach(*port_window, kWait), 0);
    ASSERT_EQ(client.Open(30000), 0);
    commctrl::Exchange exchange;
    ASSERT_EQ(client.SendReceive(commctrl::CommandFromBytes("AT\r"), kWait, &exchange), 0);
    ASSERT_TRUE(exchange.answered());
  }

  fltest::TempHome home;
  // A lock folder every user may write, as /var/lock is (the home's own is
  // closed to other users).
  platform::testing::ScopedLockFolder locks;
  std::string lock_dir;
  const platform::testing::UnprivilegedUser user;
  phonesim::SimProcess phone;
  commctrl::Inbox caller;
  commctrl::CommPortClient client;
  platform::HWND main_window = 0;
};

// How the server is asked to end: a termination signal, or quit mode 3
// (1410 with lParam 3, "end the process at once", which flcomm uses).
struct EndCase {
  const char* name;
  int signo;  // 0: quit mode 3
};

class EndsCleanly : public ServerLifetimeE2E, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndsCleanly, GivesBackPortSettingsLockMappingsAndSockets) {
  const EndCase& c = GetParam();
  const std::optional<termios> before = TermiosOf(phone.path());
  ASSERT_TRUE(before.has_value()) << phone.path();
  const Census start = Take(lock_dir);

  Server server;
  platform::HWND port_window = 0;
  ASSERT_NO_FATAL_FAILURE(StartServing(server, &port_window));
  // The server holds the port now: raw settings, a lock file, mappings, a
  // socket of its own.
  const std::optional<termios> serving = TermiosOf(phone.path());
  ASSERT_TRUE(serving.has_value());
  EXPECT_FALSE(SameSettings(*before, *serving)) << "the port was not put into raw mode";
  EXPECT_GT(Take(lock_dir).locks.size(), start.locks.size()) << "no lock file while serving";
  client.Detach();  // this process lets go of the client's mappings

  if (c.signo != 0) {
    ASSERT_EQ(kill(server.pid(), c.signo), 0);
  } else {
    ASSERT_TRUE(platform::PostMessage(port_window, WM_ovCommQuit, caller.hwnd(), 3));
  }
  int status = 0;
  ASSERT_TRUE(server.WaitForExit(kWait, &status)) << "ovCommX still runs";
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status)
                                 << " instead of ending cleanly";
  if (WIFEXITED(status)) {
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  if (c.signo != 0) {
    // The caller is told that the port object ended.
    EXPECT_TRUE(caller.WaitFor(WM_ovCommTerminatedInd, 1000).has_value()) << "no 1412";
  }

  const std::optional<termios> after = TermiosOf(phone.path());
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(SameSettings(*before, *after)) << "the device's settings were not restored";
  const Census end = Take(lock_dir);
  EXPECT_EQ(end.objects, start.objects) << "shared-memory objects left behind";
  EXPECT_EQ(end.runtime, start.runtime) << "runtime folder at the start: " << Show(start.runtime)
                                        << "\nat the end: " << Show(end.runtime);
  EXPECT_EQ(end.locks, start.locks) << "lock files left: " << Show(end.locks);
  // Its windows are out of the session's table, not merely dead.
  platform::wintable::Owner owner;
  EXPECT_FALSE(platform::wintable::LookupOwner(port_window, &owner)) << "port window left";
  EXPECT_FALSE(platform::wintable::LookupOwner(main_window, &owner)) << "main window left";

  if (!user.found) GTEST_SKIP() << "no user nobody to open the port as";
  EXPECT_EQ(OpenAsUnprivileged(user, phone.path()), 0)
      << "the port is refused to a non-root user after the server ended";
}

INSTANTIATE_TEST_SUITE_P(Ends, EndsCleanly,
                         ::testing::Values(EndCase{"SIGTERM", SIGTERM}, EndCase{"SIGINT", SIGINT},
                                           EndCase{"SIGHUP", SIGHUP}, EndCase{"QuitModeThree", 0}),
                         [](const ::testing::TestParamInfo<EndCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// Killed outright, the server can give nothing back itself; what it leaves
// (settings, a stale lock file) must not keep anybody from the port.
TEST_F(ServerLifetimeE2E, AfterKillNineTheNextUserOpensThePortAtOnce) {
  Server server;
  platform::HWND port_window = 0;
  ASSERT_NO_FATAL_FAILURE(StartServing(server, &port_window));
  client.Detach();
  ASSERT_EQ(kill(server.pid(), SIGKILL), 0);
  int status = 0;
  ASSERT_TRUE(server.WaitForExit(kWait, &status));
  ASSERT_TRUE(WIFSIGNALED(status));

  if (user.found) {
    EXPECT_EQ(OpenAsUnprivileged(user, phone.path()), 0)
        << "the port is refused to a non-root user after the server was killed";
  }
  // And the next server opens it for its client at the first request.
  Server next;
  commctrl::CommPortClient second;
  caller.messages().clear();
  ASSERT_TRUE(next.Start(caller.hwnd()));
  const auto ready = caller.WaitFor(WM_ovCommServerReady, kWait);
  ASSERT_TRUE(ready.has_value());
  platform::PostMessage(ready->wparam, WM_ovCommAddInstance, caller.hwnd(), phone.com());
  const auto added = caller.WaitFor(WM_ovCommAddInstanceCfm, kWait);
  ASSERT_TRUE(added.has_value());
  ASSERT_EQ(second.Attach(added->wparam, kWait), 0);
  EXPECT_EQ(second.Open(30000), 0) << "the next server could not open the port";
}

// A client killed while its commands wait: the server notices at its next
// watchdog tick that the window is gone, drops the commands and, with nobody
// left to serve, closes the port and ends, long before the close countdown
// (15 s) would have.
TEST_F(ServerLifetimeE2E, ClientKilledMidCommandDoesNotKeepThePort) {
  phonesim::SimProcess slow;
  std::string error;
  ASSERT_TRUE(slow.Start(fltest::BinDir() + "/flphonesim",
                         {"--profile", "k800i", "--delay", "1500"}, &error))
      << error;
  Server server;
  caller.messages().clear();
  ASSERT_TRUE(server.Start(caller.hwnd()));
  const auto ready = caller.WaitFor(WM_ovCommServerReady, kWait);
  ASSERT_TRUE(ready.has_value());
  platform::PostMessage(ready->wparam, WM_ovCommAddInstance, caller.hwnd(), slow.com());
  const auto added = caller.WaitFor(WM_ovCommAddInstanceCfm, kWait);
  ASSERT_TRUE(added.has_value());
  const platform::HWND port_window = added->wparam;

  // The client is a program of its own: a forked copy of this one that
  // attaches, opens the port, posts ten slow commands and waits.
  int ready_pipe[2];
  ASSERT_EQ(pipe(ready_pipe), 0);
  const pid_t client_pid = fork();
  ASSERT_GE(client_pid, 0);
  if (client_pid == 0) {
    close(ready_pipe[0]);
    commctrl::CommPortClient own;
    char result = 'n';
    if (own.Attach(port_window, kWait) == 0 && own.Open(60000) == 0) {
      result = 'y';
      for (int i = 0; i < 10; ++i) own.PostSendReceive(commctrl::CommandFromBytes("AT+CGMI\r"));
    }
    if (write(ready_pipe[1], &result, 1) != 1) _exit(2);
    platform::PumpUntil([] { return false; }, 120000);
    _exit(0);
  }
  close(ready_pipe[1]);
  char result = 0;
  platform::PumpUntil(
      [&] {
        pollfd p{ready_pipe[0], POLLIN, 0};
        return poll(&p, 1, 0) > 0;
      },
      60000);
  ASSERT_EQ(read(ready_pipe[0], &result, 1), 1);
  close(ready_pipe[0]);
  ASSERT_EQ(result, 'y') << "the client could not open the port";
  platform::PumpFor(500);  // its first command is under way
  ASSERT_GT(Take(lock_dir).locks.size(), 0u) << "the port is not open";

  const int64_t killed_at = platform::TickCount();
  kill(client_pid, SIGKILL);
  waitpid(client_pid, nullptr, 0);
  // Nine commands of 1.5 s each were still waiting; the caller (this test)
  // lets the server go too, so nobody is left.
  caller.Close();
  int status = 0;
  ASSERT_TRUE(server.WaitForExit(12000, &status))
      << "the server kept the port for the killed client";
  const int64_t took = platform::TickCount() - killed_at;
  std::printf("server ended %lld ms after its client was killed\n", static_cast<long long>(took));
  EXPECT_LT(took, 12000);
  EXPECT_TRUE(Entries(lock_dir).empty()) << Show(Entries(lock_dir));
}

// A port object without a usable port (1361 for port 0, or "COM0" on the
// command line) has nothing to scan: its quit countdown runs as on any idle
// port, and once the caller is gone the watchdog ends the server.
TEST_F(ServerLifetimeE2E, ServerForPortZeroEndsLikeAnyIdleServer) {
  Server by_request, by_command_line;
  ASSERT_TRUE(by_request.Start(caller.hwnd()));
  const auto ready = caller.WaitFor(WM_ovCommServerReady, kWait);
  ASSERT_TRUE(ready.has_value());
  constexpr uint32_t kScanFive = 0x10000000;
  platform::PostMessage(ready->wparam, WM_ovCommAddInstance, caller.hwnd(),
                        static_cast<int32_t>(kScanFive));
  const auto added = caller.WaitFor(WM_ovCommAddInstanceCfm, kWait);
  ASSERT_TRUE(added.has_value());
  EXPECT_NE(added->wparam, 0) << "no port window for port 0";
  ASSERT_TRUE(by_command_line.Start(caller.hwnd(), {"COM0", "5"}));
  ASSERT_TRUE(caller.WaitFor(WM_ovCommServerReady, kWait).has_value());

  caller.Close();
  // QuitExeAfter (20 s) and a watchdog tick (2.5 s), with room for a slow
  // machine.
  int status = 0;
  ASSERT_TRUE(by_request.WaitForExit(40000, &status)) << "the server for port 0 never ended";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(by_command_line.WaitForExit(10000, &status))
      << "the server started for COM0 never ended";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
