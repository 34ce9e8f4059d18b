#include "commserver/command_queue.h"

#include <gtest/gtest.h>

namespace commx {
namespace {

QueueEntry Request(int32_t n) { return QueueEntry{0, 1382, 100 + n, "AT" + std::to_string(n), 0}; }

TEST(CommandQueue, ServesInArrivalOrderAndWraps) {
  CommandQueue q;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 40; ++i) EXPECT_FALSE(q.Store(Request(i), 1.0));
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(q.HeadPending());
      EXPECT_EQ(q.Head().hwnd, 100 + i);
      q.DropHead();
    }
    EXPECT_FALSE(q.HeadPending());
  }
  EXPECT_EQ(q.ReadIndex(), 120 % 51);
  EXPECT_EQ(q.ReadIndex(), q.WriteIndex());
}

TEST(CommandQueue, FiftyOneStoresFillTheRingAndTheNextOverwritesTheOldest) {
  CommandQueue q;
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(q.Store(Request(i), 1.0)) << i;
  EXPECT_TRUE(q.Store(Request(50), 1.0));  // the 51st: "Queue to small!!!"
  EXPECT_EQ(q.WriteIndex(), q.ReadIndex());
  EXPECT_TRUE(q.Store(Request(51), 2.0));  // the 52nd lands on the oldest
  EXPECT_EQ(q.Slot(0).hwnd, 151);
  EXPECT_EQ(q.Slot(0).time, 2.0);
  // The rest are served in arrival order, the newest last.
  for (int i = 1; i <= 51; ++i) {
    ASSERT_TRUE(q.HeadPending()) << i;
    EXPECT_EQ(q.Head().hwnd, 100 + i);
    q.DropHead();
  }
  EXPECT_FALSE(q.HeadPending());
}

// After a full ring was drained, a new request is served at once instead of
// waiting until the writer comes round to the read index again.
TEST(CommandQueue, ARequestAfterAnOverflowIsServed) {
  CommandQueue q;
  for (int i = 0; i < 60; ++i) q.Store(Request(i), 1.0);
  while (q.HeadPending()) q.DropHead();
  q.Store(Request(99), 3.0);
  ASSERT_TRUE(q.HeadPending());
  EXPECT_EQ(q.Head().hwnd, 199);
}

// A run executes a copy of the head while nested handlers store requests;
// if the ring overflowed meanwhile, the executed entry is gone already and
// the run must not drop the request that took its place.
TEST(CommandQueue, DropHeadIfSparesAnEntryThatReplacedTheExecutedOne) {
  CommandQueue q;
  q.Store(Request(0), 1.0);
  const QueueEntry executing = q.Head();
  for (int i = 1; i <= 51; ++i) q.Store(Request(i), 1.0);  // overwrites request 0
  q.DropHeadIf(executing.serial);
  ASSERT_TRUE(q.HeadPending());
  EXPECT_EQ(q.Head().hwnd, 101);
  q.DropHeadIf(q.Head().serial);
  EXPECT_EQ(q.Head().hwnd, 102);
}

// Retyping follows the same rule: only the entry that was executed changes.
TEST(CommandQueue, RetypeHeadIfChangesOnlyTheExecutedEntry) {
  CommandQueue q;
  q.Store(Request(0), 1.0);
  const QueueEntry executing = q.Head();
  q.RetypeHeadIf(executing.serial, 1385);
  EXPECT_EQ(q.Head().cmd, 1385u);
  EXPECT_EQ(q.Head().text, "AT0");
  for (int i = 1; i <= 51; ++i) q.Store(Request(i), 1.0);  // overwrites request 0
  q.RetypeHeadIf(executing.serial, 1385);
  EXPECT_EQ(q.Head().hwnd, 101);
  EXPECT_EQ(q.Head().cmd, 1382u);
}

TEST(CommandQueue, DroppingSlotFiftyMovesTheReadIndexToZero) {
  CommandQueue q;
  for (int i = 0; i < 50; ++i) {
    q.Store(Request(i), 1.0);
    q.DropHead();
  }
  q.Store(Request(50), 1.0);
  EXPECT_EQ(q.ReadIndex(), 50);
  q.DropHead();
  EXPECT_EQ(q.ReadIndex(), 0);
  EXPECT_EQ(q.Slot(50).cmd, 0u);
}

}  // namespace
}  // namespace commx
