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
  q.Store(Request(51), 2.0);               // the 52nd lands on the oldest
  ASSERT_TRUE(q.HeadPending());
  EXPECT_EQ(q.Head().hwnd, 151);
  EXPECT_EQ(q.Head().time, 2.0);
  EXPECT_EQ(q.Slot(1).hwnd, 101);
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
