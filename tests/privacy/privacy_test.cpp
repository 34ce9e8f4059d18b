// The state of a session (registry store, window table, message sockets,
// shared memory, the debug log) is readable by its user only: folders 0700,
// files and shared memory 0600, even when the programs run with umask 0.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/debug.h"
#include "common/mem_mapped_file.h"
#include "common/regedit.h"
#include "platform/session.h"
#include "platform/shared_memory.h"
#include "platform/window.h"
#include "tests/support/debug_sink_process.h"
#include "tests/support/program.h"
#include "tests/support/scoped_umask.h"
#include "tests/support/temp_home.h"

namespace {

std::string Mode(mode_t mode) {
  char buf[8];
  snprintf(buf, sizeof buf, "%04o", mode & 07777);
  return buf;
}

TEST(Privacy, EveryPieceOfSessionStateIsPrivateEvenWithUmaskZero) {
  const fltest::ScopedUmask no_mask(0);
  {
    fltest::TempHome home;
    using common::kHkeyCurrentUser;
    const std::string log = home.path() + "/fernlink-debug.log";
    // Registry store, from this process and from the registry tool.
    ASSERT_TRUE(
        common::WriteRegValue(kHkeyCurrentUser, "Software\\Orvale\\CommServer", "hWndMain", "1"));
    const fltest::ProgramResult flreg =
        fltest::RunProgram({fltest::BinDir() + "/flreg", "add", "HKCU\\Software\\Kelvane\\Fernlink",
                            "DebugFile", log});
    ASSERT_EQ(flreg.exit_code, 0) << flreg.err;
    // Windows of two processes: the window table and both message sockets.
    const platform::HWND mine = platform::CreateWindowHandle("privacy", [](auto...) { return 0; });
    ASSERT_NE(mine, 0);
    // A second program with a window of its own.
    fltest::DebugSinkProcess other(home.path() + "/sink-record", 815);
    ASSERT_NE(other.hwnd(), 0);
    // Shared memory: a channel with its shared cursor, and the debug mapping.
    common::cMemMappedFile channel;
    channel.FileMapName = "ovCommX_In" + std::to_string(mine);
    channel.filesize = 0x80000;
    channel.SetSharedCursor(true);
    ASSERT_EQ(channel.MemWrite("AT"), 0);
    // The debug log file, then the remote debug mapping.
    common::ResetDebugState();
    common::InitDebug();
    common::DebugOut("privacy check");
    ASSERT_TRUE(std::filesystem::exists(log));
    ASSERT_TRUE(common::WriteRegValue(kHkeyCurrentUser, "Software\\Kelvane\\Fernlink\\Debug",
                                      "hWnd", std::to_string(other.hwnd())));
    common::InitDebug();
    common::DebugOut("privacy check, remote");

    int checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
      struct stat st {};
      ASSERT_EQ(lstat(entry.path().c_str(), &st), 0);
      ++checked;
      if (S_ISDIR(st.st_mode)) {
        EXPECT_EQ(Mode(st.st_mode), "0700") << entry.path();
      } else if (S_ISREG(st.st_mode)) {
        EXPECT_EQ(Mode(st.st_mode), "0600") << entry.path();
      } else {
        EXPECT_EQ(st.st_mode & 077, 0u) << entry.path() << " " << Mode(st.st_mode);
      }
    }
    EXPECT_GE(checked, 5);
    struct stat root {};
    ASSERT_EQ(stat(home.path().c_str(), &root), 0);
    EXPECT_EQ(Mode(root.st_mode), "0700");

    const std::string prefix = "fl-" + platform::SessionTag() + "-";
    std::vector<std::string> objects;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
      const std::string name = entry.path().filename();
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      objects.push_back(name);
      struct stat st {};
      ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
      EXPECT_EQ(Mode(st.st_mode), "0600") << name;
      EXPECT_EQ(st.st_uid, geteuid()) << name;
    }
    ASSERT_FALSE(ec) << "/dev/shm: " << ec.message();
    // The channel and FLDebug (each keeps its write cursor in its own header).
    EXPECT_GE(objects.size(), 2u);
    common::ResetDebugState();
    platform::DestroyWindow(mine);
  }
}

}  // namespace
