// A second local user tries to get into a victim's session: it makes the
// victim's default runtime folder first (a folder of its own, or a link to
// one), plants a window table anyone may write, listens on a socket there,
// and keeps trying to open whatever the victim leaves in /tmp and /dev/shm.
// The victim's programs (flphonesim, flcomm, ovCommX) run as another
// unprivileged user; they move to a private folder of their own or refuse,
// and the attacker learns nothing and reaches nothing.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/other_user.h"
#include "tests/support/temp_home.h"
#include "tools/flphonesim/sim_process.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string MakeDirOf(const char* pattern, uid_t owner, mode_t mode) {
  std::string path = pattern;
  if (mkdtemp(path.data()) == nullptr) return "";
  if (chown(path.c_str(), owner, owner) != 0 || chmod(path.c_str(), mode) != 0) return "";
  return path;
}

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// What the attacker saw and reached while the victim worked.
struct Findings {
  int opened = 0;       // files, folders, sockets or objects of the victim it could open
  int connections = 0;  // connections to its own listening socket
  int leaked = 0;       // files of its folder that name the phone
  int new_files = 0;    // files in its folder that it did not put there
  std::string detail;
};

// The attacker, as a child process of user `uid`: plants, then probes until
// told to stop through `stop_fd`, then reports on `report_fd`.
class Attacker {
 public:
  Attacker(uid_t uid, uid_t victim, std::string squatted, std::string own_dir, bool as_link)
      : uid_(uid),
        victim_(victim),
        squatted_(std::move(squatted)),
        own_dir_(std::move(own_dir)),
        as_link_(as_link) {}
  ~Attacker() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool Start() {
    int ready[2], stop[2], report[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0 ||
        pipe2(report, O_CLOEXEC) != 0) {
      return false;
    }
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      close(ready[0]);
      close(stop[1]);
      close(report[0]);
      if (!fltest::BecomeUser(uid_)) _exit(1);
      const std::string target = as_link_ ? own_dir_ : squatted_;
      if (!Plant(target)) _exit(2);
      if (write(ready[1], "r", 1) != 1) _exit(3);
      const Findings f = Probe(target, stop[0]);
      const std::string text = std::to_string(f.opened) + " " + std::to_string(f.connections) +
                               " " + std::to_string(f.leaked) + " " + std::to_string(f.new_files) +
                               " " + f.detail;
      _exit(write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0
                                                                                            : 4);
    }
    close(ready[1]);
    close(stop[0]);
    close(report[1]);
    stop_fd_ = stop[1];
    report_fd_ = report[0];
    char c = 0;
    const bool ok = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    return ok;
  }

  Findings Finish() {
    Findings f;
    close(stop_fd_);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(report_fd_, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(report_fd_);
    int status = -1;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    std::istringstream in(text);
    in >> f.opened >> f.connections >> f.leaked >> f.new_files;
    std::getline(in, f.detail);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) f.detail += " (attacker failed)";
    return f;
  }

 private:
  bool Plant(const std::string& target) {
    if (as_link_ && symlink(own_dir_.c_str(), squatted_.c_str()) != 0) return false;
    if (!as_link_ && (mkdir(squatted_.c_str(), 0777) != 0 || chmod(squatted_.c_str(), 0777) != 0))
      return false;
    const int table = open((target + "/windows").c_str(), O_RDWR | O_CREAT, 0666);
    if (table < 0 || fchmod(table, 0666) != 0) return false;
    close(table);
    listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s/msg-1-1", target.c_str());
    return bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
           chmod(addr.sun_path, 0777) == 0 && listen(listener_, 16) == 0;
  }

  // Everything of the victim's the attacker can see, tried once.
  void TryOnce(Findings* f) {
    std::vector<std::string> candidates;
    const std::string prefix = "fernlink-" + std::to_string(victim_);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/tmp", ec)) {
      if (e.path().filename().string().rfind(prefix, 0) != 0) continue;
      candidates.push_back(e.path());
      for (const auto& inner : fs::recursive_directory_iterator(e.path(), ec)) {
        candidates.push_back(inner.path());
      }
    }
    for (const auto& e : fs::directory_iterator("/dev/shm", ec)) {
      struct stat st {};
      if (lstat(e.path().c_str(), &st) == 0 && st.st_uid == victim_) {
        candidates.push_back(e.path());
      }
    }
    for (const std::string& path : candidates) {
      // Only what the victim made counts (not the attacker's own plants,
      // seen again through the link).
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0 || st.st_uid != victim_) continue;
      bool reached = false;
      if (S_ISSOCK(st.st_mode)) {
        const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        reached = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
      } else {
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        reached = fd >= 0;
        if (fd >= 0) close(fd);
      }
      if (reached) {
        ++f->opened;
        f->detail += " opened:" + path;
      }
    }
    const int conn = accept(listener_, nullptr, nullptr);
    if (conn >= 0) {
      ++f->connections;
      close(conn);
    }
  }

  Findings Probe(const std::string& target, int stop_fd) {
    Findings f;
    for (;;) {
      TryOnce(&f);
      pollfd p{stop_fd, POLLIN, 0};
      if (poll(&p, 1, 20) != 0) break;
    }
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(target, ec)) {
      const std::string name = e.path().filename();
      if (name != "windows" && name != "msg-1-1") {
        ++f.new_files;
        f.detail += " new:" + name;
      }
      const std::string bytes = ReadFile(e.path());
      if (bytes.find("K800i") != std::string::npos || bytes.find("Sony") != std::string::npos) {
        ++f.leaked;
        f.detail += " leaked:" + name;
      }
    }
    return f;
  }

  uid_t uid_, victim_;
  std::string squatted_, own_dir_;
  bool as_link_;
  pid_t pid_ = -1;
  int stop_fd_ = -1, report_fd_ = -1;
  int listener_ = -1;
};

class SessionAttack : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!fltest::CanSwitchUsers(&why)) GTEST_SKIP() << why;
    victim_ = fltest::SpareUid(10);
    attacker_ = fltest::SpareUid(11);
    squatted_ = "/tmp/fernlink-" + std::to_string(victim_);
    RemoveVictimState();
    victim_home_ = MakeDirOf("/tmp/fltest-victim-XXXXXX", victim_, 0700);
    attacker_dir_ = MakeDirOf("/tmp/fltest-attacker-XXXXXX", attacker_, 0777);
    ASSERT_FALSE(victim_home_.empty());
    ASSERT_FALSE(attacker_dir_.empty());
  }

  void TearDown() override {
    phone_.Stop();
    RemoveVictimState();
    std::error_code ec;
    if (!victim_home_.empty()) fs::remove_all(victim_home_, ec);
    if (!attacker_dir_.empty()) fs::remove_all(attacker_dir_, ec);
  }

  // Every folder and object the victim's user id left in /tmp and /dev/shm.
  void RemoveVictimState() {
    std::error_code ec;
    fs::remove(squatted_, ec);
    fs::remove_all(squatted_, ec);
    const std::string prefix = "fernlink-" + std::to_string(victim_) + "-";
    for (const auto& e : fs::directory_iterator("/tmp", ec)) {
      if (e.path().filename().string().rfind(prefix, 0) == 0) fs::remove_all(e.path(), ec);
    }
    for (const auto& e : fs::directory_iterator("/dev/shm", ec)) {
      struct stat st {};
      if (lstat(e.path().c_str(), &st) == 0 && st.st_uid == victim_) fs::remove(e.path(), ec);
    }
  }

  // The victim's environment: its own home and settings, no FERNLINK_HOME,
  // no XDG_RUNTIME_DIR (so the default folder in /tmp is the one to use).
  std::vector<std::string> VictimEnv(const std::string& fernlink_home = "") const {
    std::vector<std::string> env = {"HOME=" + victim_home_,
                                    "XDG_CONFIG_HOME=" + victim_home_ + "/config",
                                    "PATH=/usr/bin:/bin"};
    if (!fernlink_home.empty()) env.push_back("FERNLINK_HOME=" + fernlink_home);
    return env;
  }

  bool StartVictimPhone(const std::vector<std::string>& env) {
    std::vector<std::string> args = {"--reuid=" + std::to_string(victim_),
                                     "--regid=" + std::to_string(victim_), "--clear-groups",
                                     "/usr/bin/env", "-i"};
    args.insert(args.end(), env.begin(), env.end());
    args.insert(args.end(), {fltest::BinDir() + "/flphonesim", "--profile", "k800i"});
    std::string error;
    const bool ok = phone_.Start("/usr/bin/setpriv", args, &error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }

  // Runs a program of the build as the victim, with `env` only.
  ProgramRun RunAsVictim(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
    ProgramRun r;
    const std::string out_path = victim_home_ + "/run.out", err_path = victim_home_ + "/run.err";
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string exe = fltest::BinDir() + "/" + program;
    std::vector<std::string> argv_text = {exe};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = env;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(out, 1);
      dup2(err, 2);
      if (!fltest::BecomeUser(victim_) || chdir(victim_home_.c_str()) != 0) _exit(126);
      execve(exe.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(out);
    close(err);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(out_path);
    r.err = ReadFile(err_path);
    return r;
  }

  // Waits for the comm servers of the victim to end (they linger a while
  // after their last client).
  void KillVictimServers() {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return;
    while (const dirent* e = readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      struct stat st {};
      const std::string dir = std::string("/proc/") + e->d_name;
      if (stat(dir.c_str(), &st) != 0 || st.st_uid != victim_) continue;
      if (ReadFile(dir + "/comm") == "ovCommX\n") kill(pid, SIGTERM);
    }
    closedir(proc);
  }

  uid_t victim_ = 0, attacker_ = 0;
  std::string squatted_, victim_home_, attacker_dir_;
  phonesim::SimProcess phone_;
};

class SquattedRuntimeFolder : public SessionAttack, public ::testing::WithParamInterface<bool> {};

TEST_P(SquattedRuntimeFolder, TheVictimMovesAsideAndTheAttackerLearnsAndReachesNothing) {
  const bool as_link = GetParam();
  Attacker attacker(attacker_, victim_, squatted_, attacker_dir_, as_link);
  ASSERT_TRUE(attacker.Start());
  const std::vector<std::string> env = VictimEnv();
  // The phone is not under test: it keeps its lock in a folder of its own.
  const std::string phone_run = victim_home_ + "/phone-run";
  ASSERT_EQ(mkdir(phone_run.c_str(), 0700), 0);
  ASSERT_EQ(chown(phone_run.c_str(), victim_, victim_), 0);
  std::vector<std::string> phone_env = env;
  phone_env.push_back("XDG_RUNTIME_DIR=" + phone_run);
  ASSERT_TRUE(StartVictimPhone(phone_env));
  const std::string port = "COM" + std::to_string(phone_.com());
  const ProgramRun probe = RunAsVictim("flcomm", {"probe", port}, env);
  // A second command while the server may still run: the attacker keeps
  // trying meanwhile.
  const ProgramRun again = RunAsVictim("flcomm", {"probe", port}, env);
  KillVictimServers();
  const Findings f = attacker.Finish();

  EXPECT_EQ(probe.status, 0) << probe.err;
  EXPECT_NE(probe.out.find("|Sony Ericsson|K800i|"), std::string::npos) << probe.out;
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(probe.err.find("not using the runtime folder " + squatted_ + ": "), std::string::npos)
      << probe.err;
  EXPECT_NE(
      probe.err.find(as_link ? "symbolic link"
                             : "belongs to another user (uid " + std::to_string(attacker_) + ")"),
      std::string::npos)
      << probe.err;
  EXPECT_EQ(f.opened, 0) << f.detail;
  EXPECT_EQ(f.connections, 0) << f.detail;
  EXPECT_EQ(f.leaked, 0) << f.detail;
  EXPECT_EQ(f.new_files, 0) << f.detail;
  EXPECT_EQ(ReadFile(attacker_dir_ + "/windows").size() + ReadFile(squatted_ + "/windows").size(),
            0u);
}

INSTANTIATE_TEST_SUITE_P(Squats, SquattedRuntimeFolder, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? std::string("Link") : std::string("Folder");
                         });

// Folders the victim named (FERNLINK_HOME, XDG_CONFIG_HOME) that hold, or
// are, the attacker's: refused, naming the folder and the reason.
struct Refusal {
  const char* name;
  // Run as the attacker in its folder.
  std::function<bool(const std::string& theirs)> plant;
  // The variables that lead the victim there.
  std::function<std::vector<std::string>(const std::string& theirs)> env;
  const char* expected;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class RefusedFolder : public SessionAttack, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedFolder, EveryProgramEndsWithTheReason) {
  const Refusal& c = GetParam();
  ASSERT_EQ(fltest::RunAs(attacker_, [&] { return c.plant(attacker_dir_) ? 0 : 1; }), 0);
  std::vector<std::string> env = {"HOME=" + victim_home_, "PATH=/usr/bin:/bin"};
  for (const std::string& e : c.env(attacker_dir_)) env.push_back(e);
  if (std::none_of(env.begin(), env.end(),
                   [](const std::string& e) { return e.rfind("XDG_CONFIG_HOME=", 0) == 0; })) {
    env.push_back("XDG_CONFIG_HOME=" + victim_home_ + "/config");
  }
  for (const auto& [program, args] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"ovCommX", {"0"}}, {"flcomm", {"probe", "COM1"}}, {"flcomm", {"ports"}}}) {
    const ProgramRun r = RunAsVictim(program, args, env);
    SCOPED_TRACE(program + " " + args[0]);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("cannot use the settings folder " + attacker_dir_), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(c.expected), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Nothing of the victim's landed in the attacker's folder.
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(attacker_dir_, ec)) {
    struct stat st {};
    ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
    EXPECT_NE(st.st_uid, victim_) << e.path();
  }
}

bool MakeOpenDir(const std::string& path) {
  return mkdir(path.c_str(), 0777) == 0 && chmod(path.c_str(), 0777) == 0;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFolder,
    ::testing::Values(
        Refusal{"HomeOfTheAttacker",
                [](const std::string& theirs) { return MakeOpenDir(theirs + "/home"); },
                [](const std::string& theirs) {
                  return std::vector<std::string>{"FERNLINK_HOME=" + theirs + "/home"};
                },
                "it belongs to another user"},
        Refusal{"SettingsFolderOfTheAttacker",
                [](const std::string& theirs) { return MakeOpenDir(theirs + "/fernlink"); },
                [](const std::string& theirs) {
                  return std::vector<std::string>{"XDG_CONFIG_HOME=" + theirs};
                },
                "it belongs to another user"},
        Refusal{"SettingsFolderIsALink",
                [](const std::string& theirs) {
                  return MakeOpenDir(theirs + "/real") &&
                         symlink((theirs + "/real").c_str(), (theirs + "/fernlink").c_str()) == 0;
                },
                [](const std::string& theirs) {
                  return std::vector<std::string>{"XDG_CONFIG_HOME=" + theirs};
                },
                "it is a symbolic link"}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return std::string(p.param.name); });

}  // namespace
