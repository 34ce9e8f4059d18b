// Windows and messages between processes: this test and fl_msgpeer.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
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
#include "tests/support/message_recorder.h"
#include "tests/support/other_user.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"
#include "tests/support/virtual_clock.h"

namespace platform {
namespace {

using namespace msgpeer;

// A running fl_msgpeer and its window; killed when the test ends.
class Peer {
 public:
  // Starts the peer and waits until it has reported its window to `caller`,
  // a window recorded by `recorder`.
  bool Start(HWND caller, fltest::MessageRecorder& recorder, const char* mode = "serve") {
    if (!program_.Start({fltest::BinDir() + "/fl_msgpeer", std::to_string(caller), mode})) {
      return false;
    }
    const auto ready = recorder.WaitFor(caller, kPeerReady, fltest::kProcessDeadlineMs);
    hwnd_ = ready ? ready->wparam : 0;
    return hwnd_ != 0;
  }
  // Until the peer has stopped pumping inside a handler (kPeerHang,
  // kPeerCallLater).
  bool WaitUntilStopped() { return program_.WaitForOutput(kPeerStoppedLine); }
  void Kill() { program_.Kill(); }
  // Waits for the peer to end by itself; its exit code, -1 when it did not.
  int WaitForExit() { return program_.Wait() ? program_.exit_code() : -1; }
  HWND hwnd() const { return hwnd_; }
  pid_t pid() const { return program_.pid(); }
  fltest::Program& program() { return program_; }

 private:
  fltest::Program program_;
  HWND hwnd_ = 0;
};

class CrossProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    const WndProc record = recorder_.Proc();
    self_ = CreateWindowHandle("test", [record](HWND h, uint32_t msg, WPARAM w, LPARAM l) {
      record(h, msg, w, l);
      return msg == kPeerCallBack ? w * 2 : 0;
    });
    ASSERT_GT(self_, 0);
  }
  void TearDown() override { DestroyWindow(self_); }

  void StartPeer(Peer& peer, const char* mode = "serve") {
    ASSERT_TRUE(peer.Start(self_, recorder_, mode))
        << "fl_msgpeer did not report (FL_BIN_DIR=" << fltest::BinDir() << ")";
  }
  // The sequence numbers of the kPeerSeq messages that reached us.
  std::vector<LPARAM> Seq() const {
    std::vector<LPARAM> out;
    for (const fltest::Message& m : recorder_.To(self_)) {
      if (m.msg == kPeerSeq) out.push_back(m.lparam);
    }
    return out;
  }
  // Asks the peer how many kPeerSeq arrived in order until it says `want`
  // (a sent message overtakes posts still queued at the peer).
  LRESULT QuerySeqUntil(HWND peer, LRESULT want) {
    LRESULT in_order = 0;
    fltest::WaitFor([&] {
      in_order = SendMessage(peer, kPeerQuerySeq, 0, 0);
      return in_order == want || in_order < 0;
    });
    return in_order;
  }

  fltest::TempHome home_;
  fltest::MessageRecorder recorder_;
  HWND self_ = 0;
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
  EXPECT_EQ(QuerySeqUntil(peer.hwnd(), kCount), kCount);

  ASSERT_TRUE(PostMessage(peer.hwnd(), kPeerEcho, self_, kCount));
  EXPECT_TRUE(PumpUntil([&] { return Seq().size() == kCount; }, fltest::kProcessDeadlineMs));
  const std::vector<LPARAM> seq = Seq();
  ASSERT_EQ(seq.size(), static_cast<size_t>(kCount));
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(seq[i], i);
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
  // The peer stops pumping for 500 ms and then sends to us, while we are
  // still waiting for its answer to our own send.
  ASSERT_TRUE(PostMessage(peer.hwnd(), kPeerCallLater, self_, 500));
  ASSERT_TRUE(peer.WaitUntilStopped());
  EXPECT_EQ(SendMessage(peer.hwnd(), kPeerCompute, 2, 1, 5000), 7);
  // Our answer to the peer's send may still be on its way.
  LRESULT answer = -1;
  EXPECT_TRUE(fltest::WaitFor([&] {
    Pump();
    answer = SendMessage(peer.hwnd(), kPeerLastAnswer, 0, 0, 5000);
    return answer != -1;
  }));
  EXPECT_EQ(answer, 10);
  EXPECT_EQ(recorder_.Count(self_, kPeerCallBack), 1);
}

TEST_F(CrossProcess, MessagesPostedDuringASendAreKeptForThePump) {
  Peer peer;
  StartPeer(peer);
  // The peer posts five messages to us before it answers.
  EXPECT_EQ(SendMessage(peer.hwnd(), kPeerEcho, self_, 5), 0);
  EXPECT_TRUE(Seq().empty());  // posted messages wait for the pump...
  EXPECT_TRUE(PumpUntil([&] { return Seq().size() == 5; }, 5000));  // ...and are not lost
  EXPECT_EQ(Seq(), (std::vector<LPARAM>{0, 1, 2, 3, 4}));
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
  // A helper process kills the peer once the peer has taken our request.
  const HWND dying_hwnd = dying.hwnd();
  const pid_t dying_pid = dying.pid();
  ASSERT_GT(dying_pid, 0);  // kill(0) would end this whole process group
  fltest::Program killer;
  ASSERT_TRUE(killer.Fork([&] {
    if (!dying.WaitUntilStopped()) return 1;
    return kill(dying_pid, SIGKILL) == 0 ? 0 : 2;
  }));
  const int64_t start = TickCount();
  EXPECT_EQ(SendMessage(dying_hwnd, kPeerHang, 0, 60000, 20000), 0);
  EXPECT_LT(TickCount() - start, 10000);
  ASSERT_TRUE(killer.Wait());
  EXPECT_EQ(killer.exit_code(), 0) << "the peer never took the request";
  EXPECT_EQ(SendMessage(dying_hwnd, kPeerCompute, 1, 1, 20000), 0);
}

TEST_F(CrossProcess, PostingToAPeerThatStopsReadingFailsInsteadOfBlocking) {
  Peer peer;
  StartPeer(peer);
  ASSERT_TRUE(PostMessage(peer.hwnd(), kPeerHang, 0, 4000));
  ASSERT_TRUE(peer.WaitUntilStopped());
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
  EXPECT_EQ(QuerySeqUntil(peer.hwnd(), accepted), accepted);
  // Drained: posting works again.
  EXPECT_TRUE(PostMessage(peer.hwnd(), kPeerSeq, 0, accepted));
}

TEST_F(CrossProcess, VirtualClockWithGraceWaitsForAnotherProcess) {
  Peer peer;
  StartPeer(peer);
  const fltest::ScopedVirtualClock clock(std::chrono::system_clock::now(), 5000);
  ASSERT_TRUE(PostMessage(peer.hwnd(), kPeerEcho, self_, 1));
  EXPECT_TRUE(PumpUntil([&] { return Seq().size() == 1; }, 1000));
  EXPECT_EQ(TickCount(), 0);  // the answer came before the clock had to move
}

TEST_F(CrossProcess, AForkedChildGetsWindowsOfItsOwn) {
  fltest::Program child;
  ASSERT_TRUE(child.Fork([&] {
    // The child must not share the parent's table lock or sockets.
    bool quit = false;
    const HWND mine = CreateWindowHandle("child", [&](HWND, uint32_t msg, WPARAM, LPARAM) {
      if (msg == kPeerQuit) quit = true;
      return 0;
    });
    if (mine == 0 || mine == self_ || !PostMessage(self_, kPeerReady, mine, 0)) return 1;
    return PumpUntil([&] { return quit; }, fltest::kProcessDeadlineMs) ? 0 : 2;
  }));
  const auto ready = recorder_.WaitFor(self_, kPeerReady, fltest::kProcessDeadlineMs);
  ASSERT_TRUE(ready.has_value());
  const HWND theirs = ready->wparam;
  EXPECT_EQ(GetWindowText(theirs), "child");
  EXPECT_EQ(GetWindowProcessId(theirs), child.pid());
  EXPECT_EQ(GetWindowProcessId(self_), getpid());
  EXPECT_TRUE(PostMessage(theirs, kPeerQuit, 0, 0));
  ASSERT_TRUE(child.Wait());
  EXPECT_EQ(child.exit_code(), 0);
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
  EXPECT_TRUE(PumpUntil([&] { return !Seq().empty(); }, 5000));
  EXPECT_EQ(Seq(), std::vector<LPARAM>{7});
  EXPECT_EQ(SendMessage(peer.hwnd(), kPeerQuerySeq, 0, 0), 0);  // nothing leaked to the peer
  close(fd);
  Pump();  // the closed connection is noticed and dropped
  EXPECT_EQ(Seq(), std::vector<LPARAM>{7});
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
  EXPECT_TRUE(PumpUntil(
      [&] {
        const std::vector<LPARAM> seq = Seq();
        return std::count(seq.begin(), seq.end(), 4) == 1;
      },
      5000));
  for (int i = 0; i < 5; ++i) Pump();
  const std::string said = testing::internal::GetCapturedStderr();
  std::vector<LPARAM> sorted = Seq();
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
  ASSERT_GT(peer.pid(), 0);
  kill(peer.pid(), SIGKILL);
  // Not reaped yet: a zombie still has its pid, but its windows are gone.
  EXPECT_TRUE(PumpUntil([&] { return GetWindowText(hwnd).empty(); }, 5000));
  EXPECT_FALSE(IsWindow(hwnd));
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
  EXPECT_EQ(peer.WaitForExit(), 0);
}

}  // namespace
}  // namespace platform
