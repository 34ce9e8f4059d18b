// Windows and messages between processes: this test and fl_msgpeer.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/event_loop.h"
#include "platform/session.h"
#include "platform/testing/msgpeer_protocol.h"
#include "platform/window.h"
#include "platform/window_endpoint.h"
#include "tests/support/other_user.h"
#include "tests/support/temp_home.h"

extern char** environ;

namespace platform {
namespace {

using namespace msgpeer;

// A running fl_msgpeer and its window; killed when the test ends.
class Peer {
 public:
  Peer() = default;
  ~Peer() { Kill(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // Starts the peer and waits until it has reported its window to `caller`
  // (whose procedure stores kPeerReady's wParam in *ready).
  bool Start(HWND caller, const HWND* ready, const char* mode = "serve") {
    const std::string exe = fltest::BinDir() + "/fl_msgpeer";
    const std::string arg = std::to_string(caller);
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(arg.c_str()),
                    const_cast<char*>(mode), nullptr};
    if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    if (!PumpUntil([&] { return *ready != 0; }, 10000)) return false;
    hwnd_ = *ready;
    return true;
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    Reap();
  }
  void Reap() {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  HWND hwnd() const { return hwnd_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
  HWND hwnd_ = 0;
};

class CrossProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    self_ = CreateWindowHandle("test", [this](HWND, uint32_t msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == kPeerReady) ready_ = w;
      if (msg == kPeerSeq) seq_.push_back(l);
      if (msg == kPeerCallBack) {
        ++callbacks_;
        return w * 2;
      }
      return 0;
    });
    ASSERT_GT(self_, 0);
  }
  void TearDown() override { DestroyWindow(self_); }

  void StartPeer(Peer& peer, const char* mode = "serve") {
    ready_ = 0;
    ASSERT_TRUE(peer.Start(self_, &ready_, mode))
        << "fl_msgpeer did not report (FL_BIN_DIR=" << fltest::BinDir() << ")";
  }

  fltest::TempHome home_;
  HWND self_ = 0;
  HWND ready_ = 0;
  std::vector<LPARAM> seq_;
  int callbacks_ = 0;
};

TEST_F(CrossProcess, PostedMessagesArriveInOrderBothWays) {
  Peer peer;
  StartPeer(peer);
  EXPECT_EQ(GetWindowText(peer.hwnd()), "msgpeer");
  EXPECT_TRUE(IsWindowVisible(peer.hwnd()));
  EXPECT_EQ(GetWindowProcessId(peer.hwnd()), peer.pid());

  // Far more than an unconnected datagram socket would queue (10).
  constexpr int kCount = 3000;
  for (int i = 0; i < kCount; ++i) ASSERT_TRUE(PostMessage(peer.hwnd(), kPeerSeq, self_, i)) << i;
  // A sent message overtakes posts still queued at the peer: ask until all
  // posts are through.
  LRESULT in_order = 0;
  for (int i = 0; i < 500 && in_order != kCount && in_order >= 0; ++i) {
    in_order = SendMessage(peer.hwnd(), kPeerQuerySeq, 0, 0);
    if (in_order != kCount) Sleep(10);
  }
  EXPECT_EQ(in_order, kCount);

  ASSERT_TRUE(PostMessage(peer.hwnd(), kPeerEcho, self_, kCount));
  EXPECT_TRUE(PumpUntil([&] { return seq_.size() == kCount; }, 10000));
  ASSERT_EQ(seq_.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(seq_[i], i);
}

TEST_F(CrossProcess, SendMessageReturnsTheRemoteAnswer) {
  Peer peer;
  StartPeer(peer);
  EXPECT_EQ(SendMessage(peer.hwnd(), kPeerCompute, 7, 5), 26);
  EXPECT_EQ(SendMessage(peer.hwnd(), kPeerCompute, -100, 1), -299);
  // The peer sends back to us while we wait for its answer: our procedure
  // must run meanwhile or both would wait for each other.
  EXPECT_EQ(SendMessage(peer.hwnd(), kPeerSendBack, self_, 21), 43);
}

TEST_F(CrossProcess, TwoProcessesSendingToEachOtherAtOnceBothGetAnswers) {
  Peer peer;
  StartPeer(peer);
  // The peer wakes up 200 ms from now and sends to us, while we are still
  // waiting for its answer to our own send.
  ASSERT_TRUE(PostMessage(peer.hwnd(), kPeerCallLater, self_, 200));
  Sleep(50);  // let it pick the post up and stop pumping
  EXPECT_EQ(SendMessage(peer.hwnd(), kPeerCompute, 2, 1, 5000), 7);
  // Our answer to the peer's send may still be on its way.
  LRESULT answer = -1;
  for (int i = 0; i < 500 && answer == -1; ++i) {
    Pump();
    answer = SendMessage(peer.hwnd(), kPeerLastAnswer, 0, 0, 5000);
    if (answer == -1) Sleep(10);
  }
  EXPECT_EQ(answer, 10);
  EXPECT_EQ(callbacks_, 1);
}

TEST_F(CrossProcess, MessagesPostedDuringASendAreKeptForThePump) {
  Peer peer;
  StartPeer(peer);
  // The peer posts five messages to us before it answers.
  EXPECT_EQ(SendMessage(peer.hwnd(), kPeerEcho, self_, 5), 0);
  EXPECT_TRUE(seq_.empty());  // posted messages wait for the pump...
  EXPECT_TRUE(PumpUntil([&] { return seq_.size() == 5; }, 5000));  // ...and are not lost
  EXPECT_EQ(seq_, (std::vector<LPARAM>{0, 1, 2, 3, 4}));
}

TEST_F(CrossProcess, SendMessageGivesUpOnAHungOrDeadPeer) {
  Peer peer;
  StartPeer(peer);
  // The peer stops pumping inside the handler of our request.
  EXPECT_EQ(SendMessage(peer.hwnd(), kPeerHang, 0, 3000, 200), 0);
  EXPECT_EQ(SendMessage(peer.hwnd(), kPeerCompute, 1, 1, 200), 0);

  Peer dying;
  StartPeer(dying);
  // Killed while our request waits: the wait ends long before its time-out.
  const HWND dying_hwnd = dying.hwnd();
  const pid_t dying_pid = dying.pid();
  ASSERT_GT(dying_pid, 0);  // kill(0) would end this whole process group
  const int64_t start = TickCount();
  if (fork() == 0) {
    usleep(100000);
    kill(dying_pid, SIGKILL);
    _exit(0);
  }
  EXPECT_EQ(SendMessage(dying_hwnd, kPeerHang, 0, 60000, 20000), 0);
  EXPECT_LT(TickCount() - start, 10000);
  wait(nullptr);
  EXPECT_EQ(SendMessage(dying_hwnd, kPeerCompute, 1, 1, 20000), 0);
}

TEST_F(CrossProcess, PostingToAPeerThatStopsReadingFailsInsteadOfBlocking) {
  Peer peer;
  StartPeer(peer);
  ASSERT_TRUE(PostMessage(peer.hwnd(), kPeerHang, 0, 4000));
  // Fill the peer's queue while it does not pump: posting must fail at
  // some point, and every post that reported success must arrive.
  int32_t accepted = 0;
  const int64_t start = TickCount();
  while (PostMessage(peer.hwnd(), kPeerSeq, 0, accepted)) {
    ++accepted;
    ASSERT_LT(accepted, 10000000) << "the queue never filled";
  }
  EXPECT_GT(accepted, 100);
  EXPECT_LT(TickCount() - start, 3500) << "a full queue held the sender";
  EXPECT_FALSE(PostMessage(peer.hwnd(), kPeerSeq, 0, accepted));  // still full: fails at once
  LRESULT in_order = 0;
  for (int i = 0; i < 1000 && in_order != accepted && in_order >= 0; ++i) {
    in_order = SendMessage(peer.hwnd(), kPeerQuerySeq, 0, 0);
    if (in_order != accepted) Sleep(10);
  }
  EXPECT_EQ(in_order, accepted);
  // Drained: posting works again.
  EXPECT_TRUE(PostMessage(peer.hwnd(), kPeerSeq, 0, accepted));
}

TEST_F(CrossProcess, VirtualClockWithGraceWaitsForAnotherProcess) {
  Peer peer;
  StartPeer(peer);
  UseVirtualClock(std::chrono::system_clock::now());
  SetVirtualClockGrace(5000);
  ASSERT_TRUE(PostMessage(peer.hwnd(), kPeerEcho, self_, 1));
  EXPECT_TRUE(PumpUntil([&] { return seq_.size() == 1; }, 1000));
  EXPECT_EQ(TickCount(), 0);  // the answer came before the clock had to move
  SetVirtualClockGrace(0);
  UseRealClock();
}

TEST_F(CrossProcess, AForkedChildGetsWindowsOfItsOwn) {
  const pid_t child = fork();
  if (child == 0) {
    // The child must not share the parent's table lock or sockets.
    bool quit = false;
    const HWND mine = CreateWindowHandle("child", [&](HWND, uint32_t msg, WPARAM, LPARAM) {
      if (msg == kPeerQuit) quit = true;
      return 0;
    });
    if (mine == 0 || mine == self_ || !PostMessage(self_, kPeerReady, mine, 0)) _exit(1);
    _exit(PumpUntil([&] { return quit; }, 10000) ? 0 : 2);
  }
  ASSERT_GT(child, 0);
  EXPECT_TRUE(PumpUntil([&] { return ready_ != 0; }, 10000));
  EXPECT_EQ(GetWindowText(ready_), "child");
  EXPECT_EQ(GetWindowProcessId(ready_), child);
  EXPECT_EQ(GetWindowProcessId(self_), getpid());
  EXPECT_TRUE(PostMessage(ready_, kPeerQuit, 0, 0));
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(GetWindowText(self_), "test");
}

TEST_F(CrossProcess, ForeignAndMalformedPacketsAreDropped) {
  // A stranger connects to our endpoint and sends junk, a message for a
  // window that is not ours, and one good message.
  Peer peer;
  StartPeer(peer);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s/msg-%d-", RuntimeDir().c_str(), getpid());
  std::string prefix = addr.sun_path;
  std::string path;
  for (const auto& entry : std::filesystem::directory_iterator(RuntimeDir())) {
    if (entry.path().string().rfind(prefix, 0) == 0) path = entry.path();
  }
  ASSERT_FALSE(path.empty());
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  winipc::Packet p;
  p.kind = winipc::kPost;
  p.msg = kPeerSeq;
  ASSERT_EQ(send(fd, "short", 5, 0), 5);
  p.hwnd = peer.hwnd();  // someone else's window
  p.lparam = 100;
  ASSERT_EQ(send(fd, &p, sizeof p, 0), static_cast<ssize_t>(sizeof p));
  p.kind = 99;
  p.hwnd = self_;
  ASSERT_EQ(send(fd, &p, sizeof p, 0), static_cast<ssize_t>(sizeof p));
  p.kind = winipc::kPost;
  p.lparam = 7;
  ASSERT_EQ(send(fd, &p, sizeof p, 0), static_cast<ssize_t>(sizeof p));
  EXPECT_TRUE(PumpUntil([&] { return !seq_.empty(); }, 5000));
  EXPECT_EQ(seq_, std::vector<LPARAM>{7});
  EXPECT_EQ(SendMessage(peer.hwnd(), kPeerQuerySeq, 0, 0), 0);  // nothing leaked to the peer
  close(fd);
  Pump();  // the closed connection is noticed and dropped
  EXPECT_EQ(seq_, std::vector<LPARAM>{7});
}

// The path of this process's message socket.
std::string OwnSocketPath() {
  const std::string prefix = RuntimeDir() + "/msg-" + std::to_string(getpid()) + "-";
  for (const auto& entry : std::filesystem::directory_iterator(RuntimeDir())) {
    if (entry.path().string().rfind(prefix, 0) == 0) return entry.path();
  }
  return "";
}

int ConnectTo(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendSeq(int fd, HWND hwnd, LPARAM n) {
  winipc::Packet p;
  p.kind = winipc::kPost;
  p.hwnd = hwnd;
  p.msg = kPeerSeq;
  p.lparam = n;
  return send(fd, &p, sizeof p, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof p);
}

// A connection of ours that falls into another user's hands (an inherited
// descriptor): what that user sends on it is dropped, and the connection
// with it; the packets of our own user around it are not affected.
TEST_F(CrossProcess, APacketOfAnotherUserOnAnAcceptedConnectionIsDroppedAndSaid) {
  std::string why;
  if (!fltest::CanSwitchUsers(&why)) GTEST_SKIP() << why;
  const std::string path = OwnSocketPath();
  ASSERT_FALSE(path.empty());
  const uid_t stranger = fltest::SpareUid(4);
  testing::internal::CaptureStderr();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int shared = ConnectTo(path);
    const int own = ConnectTo(path);
    if (shared < 0 || own < 0 || !SendSeq(shared, self_, 1)) _exit(1);
    if (fltest::RunAs(stranger, [&] { return SendSeq(shared, self_, 2) ? 0 : 1; }) != 0) _exit(2);
    SendSeq(shared, self_, 3);  // may fail: the connection is closed by now
    _exit(SendSeq(own, self_, 4) ? 0 : 3);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(PumpUntil([&] { return std::count(seq_.begin(), seq_.end(), 4) == 1; }, 5000));
  for (int i = 0; i < 5; ++i) Pump();
  const std::string said = testing::internal::GetCapturedStderr();
  std::vector<LPARAM> sorted = seq_;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<LPARAM>{1, 4}));
  EXPECT_NE(said.find("dropped a message from user " + std::to_string(stranger)), std::string::npos)
      << said;
}

// A window of the session whose socket someone else's listener took over
// (possible only where the folder was opened to others): nothing is sent
// to it, and the post fails.
TEST_F(CrossProcess, NothingIsSentToASocketOfAnotherUser) {
  std::string why;
  if (!fltest::CanSwitchUsers(&why)) GTEST_SKIP() << why;
  const uid_t stranger = fltest::SpareUid(5);
  const std::string dir = RuntimeDir();
  // The breach this test stages: the stranger may enter the folder.
  ASSERT_EQ(chmod(home_.path().c_str(), 0711), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  int to_parent[2];
  ASSERT_EQ(pipe(to_parent), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A window of this process, then its socket replaced by one of the
    // stranger's under the same name.
    const HWND hwnd = CreateWindowHandle("taken", [](HWND, uint32_t, WPARAM, LPARAM) { return 0; });
    const std::string path = OwnSocketPath();
    if (hwnd == 0 || path.empty() || unlink(path.c_str()) != 0 || !fltest::BecomeUser(stranger)) {
      _exit(10);
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const int listener = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        chmod(path.c_str(), 0666) != 0 || listen(listener, 8) != 0) {
      _exit(11);
    }
    if (write(to_parent[1], &hwnd, sizeof hwnd) != sizeof hwnd) _exit(12);
    // Whatever connects: does a packet come before the end?
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 20000) != 1) _exit(2);  // nobody came
    const int conn = accept(listener, nullptr, nullptr);
    winipc::Packet packet;
    const ssize_t n = recv(conn, &packet, sizeof packet, 0);
    _exit(n > 0 ? 1 : 0);
  }
  close(to_parent[1]);
  HWND hwnd = 0;
  const ssize_t got = read(to_parent[0], &hwnd, sizeof hwnd);
  if (got != static_cast<ssize_t>(sizeof hwnd)) {
    int status = -1;
    waitpid(child, &status, 0);
    FAIL() << "the staged stranger did not start (exit status " << WEXITSTATUS(status) << ")";
  }
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  ASSERT_EQ(chmod(home_.path().c_str(), 0700), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(PostMessage(hwnd, kPeerSeq, 0, 99));
  const std::string said = testing::internal::GetCapturedStderr();
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the stranger received a packet; 2: nobody connected";
  EXPECT_NE(said.find("dropped a connection to a socket from user " + std::to_string(stranger)),
            std::string::npos)
      << said;
  close(to_parent[0]);
}

TEST_F(CrossProcess, AKilledPeersWindowReadsAsGone) {
  Peer peer;
  StartPeer(peer);
  const HWND hwnd = peer.hwnd();
  ASSERT_EQ(GetWindowText(hwnd), "msgpeer");
  peer.Kill();
  EXPECT_EQ(GetWindowText(hwnd), "");
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostMessage(hwnd, kPeerSeq, 0, 0));
  EXPECT_EQ(GetWindowProcessId(hwnd), 0);
}

TEST_F(CrossProcess, AWindowOfAKilledButUnreapedPeerReadsAsGone) {
  Peer peer;
  StartPeer(peer);
  const HWND hwnd = peer.hwnd();
  kill(peer.pid(), SIGKILL);
  // Not reaped yet: a zombie still has its pid, but its windows are gone.
  EXPECT_TRUE(PumpUntil([&] { return GetWindowText(hwnd).empty(); }, 5000));
  EXPECT_FALSE(IsWindow(hwnd));
  peer.Reap();
}

TEST_F(CrossProcess, HandlesOfLiveWindowsAreNeverGivenOutAgain) {
  Peer peer;
  StartPeer(peer);
  // More creations than the table has slots: the counter comes round to
  // the peer's slot and must skip it.
  std::set<HWND> handles;
  for (int i = 0; i < 5000; ++i) {
    const HWND h = CreateWindowHandle("", [](HWND, uint32_t, WPARAM, LPARAM) { return 0; });
    ASSERT_GT(h, 0);
    ASSERT_NE(h, peer.hwnd());
    ASSERT_NE(h, self_);
    ASSERT_TRUE(handles.insert(h).second);
    DestroyWindow(h);
  }
  EXPECT_EQ(GetWindowText(peer.hwnd()), "msgpeer");
  EXPECT_EQ(SendMessage(peer.hwnd(), kPeerCompute, 1, 0), 3);
  // A window the peer creates now also gets a fresh handle.
  const HWND second = SendMessage(peer.hwnd(), kPeerNewWindow, 0, 0);
  EXPECT_GT(second, 0);
  EXPECT_EQ(handles.count(second), 0u);
  EXPECT_EQ(GetWindowText(second), "second");
}

TEST_F(CrossProcess, EnumListsLiveTitledWindowsOfEveryProcess) {
  Peer peer;
  StartPeer(peer);
  const HWND untitled = CreateWindowHandle("", [](HWND, uint32_t, WPARAM, LPARAM) { return 0; });
  auto titles = [] {
    std::vector<std::string> out;
    for (const auto& w : EnumTopWindows()) out.push_back(w.title);
    return out;
  };
  EXPECT_EQ(titles(), (std::vector<std::string>{"test", "msgpeer"}));
  peer.Kill();
  EXPECT_EQ(titles(), (std::vector<std::string>{"test"}));
  DestroyWindow(untitled);
}

TEST_F(CrossProcess, PeerQuitsWhenAsked) {
  Peer peer;
  StartPeer(peer);
  ASSERT_TRUE(PostMessage(peer.hwnd(), kPeerQuit, 0, 0));
  int status = -1;
  ASSERT_EQ(waitpid(peer.pid(), &status, 0), peer.pid());
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace platform
