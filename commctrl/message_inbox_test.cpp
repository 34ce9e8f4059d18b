// Waits of the client library end when the window they wait on is gone.
#include "commctrl/message_inbox.h"

#include <gtest/gtest.h>

#include "platform/event_loop.h"
#include "platform/window.h"
#include "tests/support/temp_home.h"

namespace commctrl {
namespace {

constexpr uint32_t kAnswer = 1409;
// Long enough that a wait which does not notice the peer fails the test.
constexpr int64_t kLongWaitMs = 30000;

class InboxPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(inbox.Open("Fernlink test inbox"));
    peer = platform::CreateWindowHandle(
        "Fernlink test peer",
        [](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) { return 0; });
    ASSERT_NE(peer, 0);
    inbox.WatchPeer(peer);
  }
  void TearDown() override {
    if (platform::IsWindow(peer)) platform::DestroyWindow(peer);
  }

  fltest::TempHome home;
  Inbox inbox;
  platform::HWND peer = 0;
};

TEST_F(InboxPeerTest, WaitEndsWhenThePeerWindowCloses) {
  EXPECT_EQ(inbox.CheckPeer(), 0);
  platform::DestroyWindow(peer);
  EXPECT_FALSE(inbox.WaitFor(kAnswer, kLongWaitMs).has_value());
  // The peer's process (this one) still runs: only its window went.
  EXPECT_EQ(inbox.peer_gone(), kErrPeerWindowClosed);
  EXPECT_EQ(inbox.CheckPeer(), kErrPeerWindowClosed);
}

TEST_F(InboxPeerTest, AnAnswerPostedBeforeThePeerWentStillCounts) {
  ASSERT_TRUE(platform::PostMessage(inbox.hwnd(), kAnswer, peer, 7));
  platform::DestroyWindow(peer);
  const std::optional<Received> r = inbox.WaitFor(kAnswer, kLongWaitMs);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->lparam, 7);
  EXPECT_EQ(inbox.peer_gone(), 0);
}

TEST_F(InboxPeerTest, WithoutAPeerOnlyTheTimeEndsAWait) {
  inbox.WatchPeer(0);
  platform::DestroyWindow(peer);
  EXPECT_EQ(inbox.Wait([] { return false; }, 50), Inbox::WaitEnd::kTimedOut);
  EXPECT_EQ(inbox.peer_gone(), 0);
}

}  // namespace
}  // namespace commctrl
