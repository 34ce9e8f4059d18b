// The locks that let programs of a session share a port's comm server.
#include "commctrl/port_sharing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/session.h"
#include "platform/window.h"
#include "tests/support/temp_home.h"

namespace commctrl {
namespace {

class PortSharingTest : public ::testing::Test {
 protected:
  std::string LockPath(const std::string& name) const {
    return platform::RuntimeDir() + "/" + name;
  }
  fltest::TempHome home;
  std::string error;
};

// Each PortUse opens the file on its own, so two in one process contend as
// two programs would.
TEST_F(PortSharingTest, OnlyTheLastUserOfAPortIsToldSo) {
  PortUse first, second, other_port;
  ASSERT_TRUE(first.Begin(5, &error)) << error;
  ASSERT_TRUE(second.Begin(5, &error)) << error;
  ASSERT_TRUE(other_port.Begin(6, &error)) << error;
  EXPECT_FALSE(first.EndAsLastUser());
  EXPECT_TRUE(second.EndAsLastUser());
  EXPECT_TRUE(other_port.EndAsLastUser());
  // Ended: a new user is the only one again.
  PortUse again;
  ASSERT_TRUE(again.Begin(5, &error)) << error;
  EXPECT_TRUE(again.EndAsLastUser());
}

TEST_F(PortSharingTest, TheSessionLockIsHeldByOneAtATime) {
  SessionLock one, two;
  ASSERT_TRUE(one.Acquire(1000, &error)) << error;
  EXPECT_FALSE(two.Acquire(50, &error));
  EXPECT_NE(error.find("another program of the session"), std::string::npos) << error;
  one.Release();
  EXPECT_TRUE(two.Acquire(1000, &error)) << error;
}

// A lock file someone planted as a link, or that is not a file, is refused
// instead of followed.
TEST_F(PortSharingTest, ALockFileThatIsNoPlainFileOfOursIsRefused) {
  const std::string target = home.path() + "/elsewhere";
  ASSERT_EQ(symlink(target.c_str(), LockPath("comm-servers.lock").c_str()), 0);
  SessionLock lock;
  EXPECT_FALSE(lock.Acquire(100, &error));
  EXPECT_NE(error.find("comm-servers.lock"), std::string::npos) << error;
  EXPECT_NE(access(target.c_str(), F_OK), 0) << "the link was followed";

  ASSERT_EQ(mkdir(LockPath("port-COM7.users").c_str(), 0700), 0);
  PortUse use;
  EXPECT_FALSE(use.Begin(7, &error));
  EXPECT_NE(error.find("port-COM7.users"), std::string::npos) << error;
}

TEST_F(PortSharingTest, ALockFileOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  const std::string path = LockPath("port-COM8.users");
  {
    PortUse mine;
    ASSERT_TRUE(mine.Begin(8, &error)) << error;
  }
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  PortUse use;
  EXPECT_FALSE(use.Begin(8, &error));
  EXPECT_NE(error.find("not a file of this user's own"), std::string::npos) << error;
}

// Only a comm server's window counts as a port's window: a window of any
// other program titled "COM5" is not attached to.
TEST_F(PortSharingTest, AWindowOfAnotherProgramIsNoPortWindow) {
  const platform::HWND lookalike = platform::CreateWindowHandle(
      "COM5", [](platform::HWND, uint32_t, platform::WPARAM, platform::LPARAM) { return 0; });
  ASSERT_NE(lookalike, 0);
  EXPECT_EQ(FindPortWindow(5), 0);
  platform::DestroyWindow(lookalike);
}

}  // namespace
}  // namespace commctrl
