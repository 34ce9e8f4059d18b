/*
 * Checks ReadBatch on a store in a temporary home: writes inside nested batches go through and
 * read back, and a batch's snapshot hides another process's write until the batch ends.
 */
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "tests/support/program.h"
#include "tests/support/temp_home.h"

namespace platform::registry {
namespace {

const char* const kKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

std::string Read(const std::string& name) {
  Value v;
  // Any failure code reads as "<missing>", so the expectations compare strings only.
  return QueryValue(kLocalMachine, kKey, name, &v) == kSuccess ? v.data : "<missing>";
}

TEST(ReadBatch, WritesInsideABatchAreNeverRefusedAndReadBack) {
  fltest::TempHome home;
  ASSERT_EQ(SetValue(kLocalMachine, kKey, "\\Device\\Serial0", kString, "COM1"), kSuccess);
  // Lives to the end of the test, so EnumValue and DeleteKey below also run inside a batch.
  const ReadBatch outer;
  EXPECT_EQ(Read("\\Device\\Serial0"), "COM1");
  {
    const ReadBatch inner;
    EXPECT_EQ(SetValue(kLocalMachine, kKey, "\\Device\\Serial1", kString, "COM2"), kSuccess);
    EXPECT_EQ(Read("\\Device\\Serial1"), "COM2");
    EXPECT_EQ(DeleteValue(kLocalMachine, kKey, "\\Device\\Serial0"), kSuccess);
    EXPECT_EQ(Read("\\Device\\Serial0"), "<missing>");
  }
  std::string name;
  // With Serial0 deleted, Serial1 is the only value left, so index 0 is Serial1.
  EXPECT_EQ(EnumValue(kLocalMachine, kKey, 0, &name), kSuccess);
  EXPECT_EQ(name, "\\Device\\Serial1");
  EXPECT_EQ(DeleteKey(kLocalMachine, kKey), kSuccess);
  EXPECT_FALSE(KeyExists(kLocalMachine, kKey));
}

// A batch reads one snapshot: another process's write shows once it ends.
TEST(ReadBatch, SeesOtherProcessesWritesAfterItEnds) {
  fltest::TempHome home;
  ASSERT_EQ(SetValue(kLocalMachine, kKey, "\\Device\\VCP0", kString, "COM5"), kSuccess);
  {
    const ReadBatch batch;
    EXPECT_EQ(Read("\\Device\\VCP0"), "COM5");
    fltest::Program child;
    ASSERT_TRUE(child.Fork([] {
      // The forked child opens its own store connection and writes outside this process's batch.
      return SetValue(kLocalMachine, kKey, "\\Device\\VCP0", kString, "COM6") == kSuccess ? 0 : 1;
    }));
    ASSERT_TRUE(child.Wait());
    ASSERT_EQ(child.exit_code(), 0) << child.err();
    // Still COM5: the batch's snapshot predates the child's write.
    EXPECT_EQ(Read("\\Device\\VCP0"), "COM5");
  }
  // The batch has ended, so this read opens a new snapshot that sees COM6.
  EXPECT_EQ(Read("\\Device\\VCP0"), "COM6");
}

}  // namespace
}  // namespace platform::registry
