// The window table across login sessions: the runtime folder (and the table
// in it) goes with each session, the registry stays.
#include "platform/window_table.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/session.h"
#include "tests/support/temp_home.h"

namespace platform::wintable {
namespace {

// Ends a login session: its processes are gone and the runtime folder with
// them; the next program opens a new table.
void LogOut() {
  Close();
  std::filesystem::remove_all(RuntimeDir());
  ResetSessionForTests();
}

TEST(WindowHandles, ALaterSessionNeverGivesOutAHandleOfAnEarlierOne) {
  fltest::TempHome home;
  std::set<int32_t> earlier;
  for (int session = 0; session < 3; ++session) {
    SCOPED_TRACE("session " + std::to_string(session));
    for (int i = 0; i < 3; ++i) {
      const int32_t h = Add("window", true);
      ASSERT_GT(h, 0);
      EXPECT_TRUE(earlier.insert(h).second) << h << " was given out before";
    }
    LogOut();
  }
  // A handle an earlier session wrote into the registry names no window now.
  const int32_t h = Add("later", true);
  for (int32_t old : earlier) {
    WindowInfo info;
    EXPECT_FALSE(Read(old, &info)) << old;
  }
  EXPECT_TRUE(Remove(h));
  Close();
}

TEST(WindowHandles, StayUniqueAcrossTheBlocksOfOneSession) {
  fltest::TempHome home;
  int32_t last = 0;
  std::set<int32_t> given;
  for (int32_t i = 0; i < kHandleBlock + 10; ++i) {
    const int32_t h = Add("w", false);
    ASSERT_GT(h, 0);
    ASSERT_TRUE(given.insert(h).second) << h;
    ASSERT_TRUE(Remove(h));
    last = h;
  }
  LogOut();
  const int32_t next = Add("next session", false);
  EXPECT_FALSE(given.count(next)) << next;
  EXPECT_NE(next, last + 1);
  Close();
}

}  // namespace
}  // namespace platform::wintable
