#include "platform/shared_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/session.h"
#include "tests/support/temp_home.h"

namespace platform::shm {
namespace {

std::string DevShmPath(const std::string& name) { return "/dev/shm" + ObjectName(name); }

TEST(SharedMemoryName, KeepsTheNameInsideTheSessionAndEncodesWhatPosixCannotHold) {
  fltest::TempHome home;
  const std::string prefix = "/fl-" + SessionTag() + "-";
  struct Case {
    const char* name;
    const char* encoded;
  } cases[] = {
      {"ovCommX_In123456", "ovCommX_In123456"},
      {"FLDebug", "FLDebug"},
      {"ovCommMain.cursor", "ovCommMain.cursor"},
      {"a/b", "a%2Fb"},
      {"50%", "50%25"},
      {"with space", "with%20space"},
      {"caf\xc3\xa9", "caf%C3%A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(ObjectName(c.name), prefix + c.encoded) << c.name;
  EXPECT_NE(ObjectName("Name"), ObjectName("name")) << "names are case-sensitive";
  const std::string long_name(400, 'x');
  EXPECT_LT(ObjectName(long_name).size(), 250u);
  EXPECT_NE(ObjectName(long_name), ObjectName(long_name + "y"));
}

TEST(SharedMemory, CreatedObjectIsPrivateAndSeenByAnOpenerWithItsRealSize) {
  fltest::TempHome home;
  SharedMemory writer;
  ASSERT_TRUE(writer.Create("ovCommX_In42", 4096)) << strerror(errno);
  struct stat st {};
  ASSERT_EQ(stat(DevShmPath("ovCommX_In42").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(writer.Map());
  std::memcpy(writer.data() + 100, "hello", 5);

  SharedMemory reader;
  ASSERT_TRUE(reader.Open("ovCommX_In42"));
  ASSERT_TRUE(reader.Map());
  EXPECT_EQ(reader.size(), 4096u);
  EXPECT_EQ(std::memcmp(reader.data() + 100, "hello", 5), 0);
  EXPECT_EQ(reader.data()[0], 0) << "a new object starts zero-filled";
}

TEST(SharedMemory, CreateOpenAndOpenOrCreateReportWhatHappened) {
  fltest::TempHome home;
  SharedMemory a;
  EXPECT_FALSE(a.Open("missing"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(Exists("missing"));

  bool created = false;
  ASSERT_TRUE(a.OpenOrCreate("obj", 8192, &created));
  EXPECT_TRUE(created);
  SharedMemory b;
  EXPECT_FALSE(b.Create("obj", 8192));
  EXPECT_EQ(errno, EEXIST);
  ASSERT_TRUE(b.OpenOrCreate("obj", 100, &created));
  EXPECT_FALSE(created);
  ASSERT_TRUE(b.Map());
  EXPECT_EQ(b.size(), 8192u) << "an opener maps what exists, not what it asked for";
  EXPECT_TRUE(Exists("obj"));
  EXPECT_FALSE(a.Create("zero", 0));
}

TEST(SharedMemory, ObjectsOfOneSessionAreInvisibleToAnother) {
  std::string first_name;
  {
    fltest::TempHome first;
    SharedMemory m;
    ASSERT_TRUE(m.Create("ovCommMain", 4096));
    first_name = ObjectName("ovCommMain");
    fltest::TempHome second;
    EXPECT_NE(ObjectName("ovCommMain"), first_name);
    EXPECT_FALSE(Exists("ovCommMain"));
  }
  struct stat st {};
  EXPECT_NE(stat(("/dev/shm" + first_name).c_str(), &st), 0)
      << "the test home's objects are removed with it";
}

TEST(SharedMemory, UnlinkAndRemoveSessionObjectsLeaveOpenViewsWorking) {
  fltest::TempHome home;
  SharedMemory m;
  ASSERT_TRUE(m.Create("one", 4096));
  ASSERT_TRUE(m.Map());
  SharedMemory other;
  ASSERT_TRUE(other.Create("two", 4096));
  EXPECT_TRUE(Unlink("one"));
  EXPECT_FALSE(Exists("one"));
  EXPECT_FALSE(Unlink("one"));
  m.data()[0] = 7;  // the view stays valid after the name is gone
  EXPECT_EQ(m.data()[0], 7);
  EXPECT_EQ(RemoveSessionObjects(), 1);
  EXPECT_FALSE(Exists("two"));
}

TEST(SharedMemory, AnotherProcessSeesTheSameBytes) {
  fltest::TempHome home;
  SharedMemory m;
  ASSERT_TRUE(m.Create("shared", 4096));
  ASSERT_TRUE(m.Map());
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SharedMemory c;
    if (!c.Open("shared") || !c.Map()) _exit(1);
    c.data()[10] = 0x5a;
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(m.data()[10], 0x5a);
}

TEST(SharedMemory, MovedObjectKeepsItsMapping) {
  fltest::TempHome home;
  SharedMemory a;
  ASSERT_TRUE(a.Create("moved", 4096));
  ASSERT_TRUE(a.Map());
  a.data()[1] = 3;
  SharedMemory b = std::move(a);
  // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move): the moved-from state
  EXPECT_FALSE(a.is_mapped());
  ASSERT_TRUE(b.is_mapped());
  EXPECT_EQ(b.data()[1], 3);
  EXPECT_EQ(b.name(), "moved");
}

}  // namespace
}  // namespace platform::shm
