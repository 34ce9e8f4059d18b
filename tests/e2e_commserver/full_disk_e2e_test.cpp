// A full /dev/shm and a full state folder are errors the programs name, not
// crashes: ovCommX (and flcomm, which starts it) say what is full and end
// with a non-zero status, and nothing dies of SIGBUS.
//
// Each case runs in a child with a mount namespace of its own, in which a
// tiny tmpfs filled to the last page replaces /dev/shm or the test's home.
// That needs the right to mount (root in CI); without it the test skips.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

constexpr int kSkip = 77;

struct Outcome {
  bool skipped = false;
  bool exited = false;  // else ended by a signal
  int code = 0;         // exit status or signal
  std::string output;   // what the program wrote to stdout and stderr
};

// Fills the file system holding `dir` until it has no page left.
void Fill(const std::string& dir) {
  const std::string path = dir + "/fill";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  static const char zeros[4096] = {};
  while (write(fd, zeros, sizeof zeros) > 0) {
  }
  // The last partial page, byte by byte.
  while (write(fd, zeros, 1) > 0) {
  }
  close(fd);
}

bool MountTiny(const std::string& where, const char* size) {
  const std::string options = std::string("size=") + size + ",mode=0700";
  return mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

// Runs `prepare` and then `program` in a child with private mounts; the
// program's output is collected. `prepare` returns false to skip.
Outcome RunWithPrivateMounts(const std::function<bool()>& prepare, const std::string& program,
                             const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) return Outcome{};
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[1]);
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      _exit(kSkip);
    if (!prepare()) _exit(kSkip);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The program as a grandchild, so that its end is seen as it was.
    const pid_t run = fork();
    if (run == 0) {
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(run, &status, 0);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status));
  }
  close(out[1]);
  Outcome o;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) o.output.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.skipped = code == kSkip;
  o.exited = code < 100;
  o.code = code >= 100 ? code - 100 : code;
  return o;
}

class FullDiskE2E : public ::testing::Test {
 protected:
  static std::string Bin(const char* name) { return fltest::BinDir() + "/" + name; }
  fltest::TempHome home;
};

TEST_F(FullDiskE2E, FullDevShmIsNamedByOvCommXAndFlcomm) {
  phonesim::SimProcess phone;
  std::string error;
  ASSERT_TRUE(phone.Start(Bin("flphonesim"), {"--profile", "k800i"}, &error)) << error;
  const std::string expected = "no space left for the shared-memory channel: /dev/shm is full";
  auto full_shm = [] {
    if (!MountTiny("/dev/shm", "64k")) return false;
    Fill("/dev/shm");
    return true;
  };
  struct Case {
    const char* name;
    std::string program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"ovCommX", Bin("ovCommX"), {"4711"}},
      {"flcomm send", Bin("flcomm"), {"send", "COM" + std::to_string(phone.com()), "AT"}},
      {"flcomm probe", Bin("flcomm"), {"probe", "COM" + std::to_string(phone.com())}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = RunWithPrivateMounts(full_shm, c.program, c.args);
    if (o.skipped) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    ASSERT_TRUE(o.exited) << "died of signal " << o.code << " (" << strsignal(o.code)
                          << "): " << o.output;
    EXPECT_NE(o.code, 0) << o.output;
    EXPECT_NE(o.output.find(expected), std::string::npos) << o.output;
    // The reason alone, not a guess at one.
    for (const char* misleading : {"ended right after its start", "no phone answered"}) {
      EXPECT_EQ(o.output.find(misleading), std::string::npos) << o.output;
    }
  }
}

TEST_F(FullDiskE2E, FullStateFolderIsNamedByOvCommX) {
  const std::string home_dir = home.path();
  struct Case {
    const char* name;
    const char* size;
    bool run_once_first;  // the store and window table exist before the disk fills
    const char* expected;
  };
  const Case cases[] = {
      {"new session", "128k", false, "no space left"},
      {"existing store", "2m", true, "no space left for the registry store "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto full_home = [&] {
      if (!MountTiny(home_dir, c.size)) return false;
      if (c.run_once_first) {
        // Without arguments the server ends at its first watchdog tick.
        const pid_t once = fork();
        if (once == 0) {
          execl(Bin("ovCommX").c_str(), "ovCommX", static_cast<char*>(nullptr));
          _exit(127);
        }
        int status = 0;
        waitpid(once, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
          std::fprintf(stderr, "the first start failed\n");
          return true;  // the run below shows what is wrong
        }
      }
      Fill(home_dir);
      return true;
    };
    const Outcome o = RunWithPrivateMounts(full_home, Bin("ovCommX"), {"4711"});
    if (o.skipped) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    ASSERT_TRUE(o.exited) << "died of signal " << o.code << " (" << strsignal(o.code)
                          << "): " << o.output;
    EXPECT_NE(o.code, 0) << o.output;
    EXPECT_NE(o.output.find(c.expected), std::string::npos) << o.output;
    EXPECT_NE(o.output.find(home_dir), std::string::npos) << "the full folder is not named";
    EXPECT_EQ(o.output.find("the first start failed"), std::string::npos) << o.output;
  }
}

}  // namespace
