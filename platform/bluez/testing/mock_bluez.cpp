/*
 * Runs a private D-Bus system bus with python-dbusmock's BlueZ template on it for tests, and
 * drives the mock over an sd-bus connection. Start writes a bus config into a new temporary
 * directory, launches dbus-daemon, waits for it to print its address, points
 * DBUS_SYSTEM_BUS_ADDRESS at it, launches the mock, connects, and polls until org.bluez has an
 * owner. The Add, Set and Discovering methods call the mock over bus_, so they need Start to have
 * succeeded. Stop, which the destructor also runs, closes the connection, ends both processes,
 * removes the files and puts back the environment variable.
 */
#include "platform/bluez/testing/mock_bluez.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

namespace bluez {

namespace {

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kMockIface = "org.bluez.Mock";
constexpr const char* kDbusMockIface = "org.freedesktop.DBus.Mock";
// The upper bound, in milliseconds, on each of Start's two waits.
constexpr int kStartWaitMs = 20000;

void SleepMs(int ms) {
  // Splits ms into seconds and nanoseconds: 1500 gives {1, 500000000}.
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// The daemon's and the mock's chatter (every call the mock serves) stays
// out of the test's output.
pid_t Spawn(const std::vector<std::string>& argv) {
  // The child sends stdout and stderr to /dev/null before exec. execv does not search PATH, so
  // argv[0] must be a full path, and a failed exec exits with 127.
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

// Sends SIGTERM, then polls up to 200 times, 10 ms apart (about two seconds), for the exit. A
// child still running after that gets SIGKILL and is reaped. Setting the pid to -1 makes a second
// call do nothing.
void EndProcess(pid_t* pid) {
  if (*pid <= 0) return;
  kill(*pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(*pid, nullptr, WNOHANG) == *pid) {
      *pid = -1;
      return;
    }
    SleepMs(10);
  }
  kill(*pid, SIGKILL);
  waitpid(*pid, nullptr, 0);
  *pid = -1;
}

// Uses the D-Bus error's name and message when there is one; otherwise r is a negative errno. It
// frees e, so callers must not use e afterwards.
std::string Failed(const char* what, int r, sd_bus_error* e) {
  std::string text = std::string(what) + ": ";
  if (e->name != nullptr)
    text += std::string(e->name) + " " + (e->message != nullptr ? e->message : "");
  else
    text += std::strerror(-r);
  sd_bus_error_free(e);
  return text;
}

}  // namespace

bool MockBluez::Available(std::string* why) {
  if (access(kDaemon, X_OK) != 0) {
    *why = "dbus-daemon is not installed (apt-get install dbus-daemon)";
    return false;
  }
  // Asks python3 to import dbusmock; a nonzero exit means the module cannot be used.
  if (std::system("/usr/bin/python3 -c 'import dbusmock' >/dev/null 2>&1") != 0) {
    *why = "python3-dbusmock is not installed (apt-get install python3-dbusmock)";
    return false;
  }
  return true;
}

MockBluez::~MockBluez() { Stop(); }

bool MockBluez::Start(std::string* error) {
  // mkdtemp replaces the X characters in place, so templ then names the directory it created.
  char templ[] = "/tmp/fl-mockbluez-XXXXXX";
  if (mkdtemp(templ) == nullptr) {
    *error = std::string("mkdtemp: ") + std::strerror(errno);
    return false;
  }
  dir_ = templ;
  const std::string socket = dir_ + "/bus";
  const std::string config = dir_ + "/bus.conf";
  {
    std::ofstream out(config);
    // A system-type bus that listens on a socket in the temporary directory and uses EXTERNAL
    // authentication. Its policy lets any user own any name and send anywhere, so the mock can
    // take org.bluez.
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>system</type>\n"
        << "<listen>unix:path=" << socket << "</listen>\n"
        << "<auth>EXTERNAL</auth>\n"
           "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "</policy></busconfig>\n";
  }
  address_ = "unix:path=" + socket;
  // The daemon prints its address once it listens (its socket file exists
  // a moment before that): the start waits for that line.
  int ready[2];
  if (pipe(ready) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  // The child inherits the pipe's write end, and --print-address with that fd number makes the
  // daemon write its address there. Closing the parent's copy at once means POLLHUP shows when the
  // daemon's end closes.
  daemon_pid_ = Spawn({kDaemon, "--nofork", "--nopidfile", "--config-file=" + config,
                       "--print-address=" + std::to_string(ready[1])});
  close(ready[1]);
  std::string printed;
  // Reads in 100 ms polls until a newline arrives. A read error, a hang-up or passing kStartWaitMs
  // ends the loop, and the newline check below decides the result.
  for (int waited = 0; printed.find('\n') == std::string::npos; waited += 100) {
    pollfd p{ready[0], POLLIN, 0};
    char buffer[256];
    ssize_t n = 0;
    if (poll(&p, 1, 100) > 0) n = read(ready[0], buffer, sizeof buffer);
    if (n > 0) printed.append(buffer, static_cast<size_t>(n));
    if (n < 0 || (p.revents & POLLHUP) != 0 || waited > kStartWaitMs) break;
  }
  close(ready[0]);
  if (printed.find('\n') == std::string::npos) {
    *error = "dbus-daemon did not start listening on " + socket;
    return false;
  }
  // Saves the earlier value so Stop can restore or unset it. The mock spawned next inherits the
  // new value.
  const char* previous = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  had_previous_env_ = previous != nullptr;
  if (previous != nullptr) previous_env_ = previous;
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  mock_pid_ = Spawn({kPython, "-m", "dbusmock", "--system", "--template", "bluez5"});
  if (!Connect(error)) return false;
  // The mock process exists before it has claimed its name, so this polls every 20 ms until
  // org.bluez has an owner. A failed call leaves has at 0, and the loop tries again.
  for (int waited = 0;; waited += 20) {
    sd_bus_error e{};  // SD_BUS_ERROR_NULL, without its C compound literal
    sd_bus_message* reply = nullptr;
    const int r =
        sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", &e, &reply, "s", "org.bluez");
    int has = 0;
    if (r >= 0) sd_bus_message_read(reply, "b", &has);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&e);
    if (has != 0) return true;
    if (waited > kStartWaitMs) {
      *error = "the BlueZ mock did not take the name org.bluez";
      return false;
    }
    SleepMs(20);
  }
}

bool MockBluez::Connect(std::string* error) {
  // Connects to the private bus's address and not the one in the environment. Setting the bus
  // client flag makes the connection register with the daemon. A failure can leave bus_ set, and
  // Stop releases it.
  if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address_.c_str()) < 0 ||
      sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
    *error = "cannot connect to the private bus " + address_;
    return false;
  }
  return true;
}

void MockBluez::Stop() {
  // sd_bus_flush_close_unref returns null, which clears bus_.
  if (bus_ != nullptr) bus_ = sd_bus_flush_close_unref(bus_);
  EndProcess(&mock_pid_);
  EndProcess(&daemon_pid_);
  // Removes the socket and config files and then the directory, and restores the variable as Start
  // found it.
  if (!dir_.empty()) {
    unlink((dir_ + "/bus").c_str());
    unlink((dir_ + "/bus.conf").c_str());
    rmdir(dir_.c_str());
    dir_.clear();
    if (had_previous_env_) {
      setenv("DBUS_SYSTEM_BUS_ADDRESS", previous_env_.c_str(), 1);
    } else {
      unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
  }
}

std::string MockBluez::AddAdapter(const std::string& name, std::string* error) {
  sd_bus_error e{};  // SD_BUS_ERROR_NULL, without its C compound literal
  sd_bus_message* reply = nullptr;
  // The mock's AddAdapter takes the device name and an alias. The string in its reply is the new
  // adapter's object path.
  const int r = sd_bus_call_method(bus_, "org.bluez", "/", kMockIface, "AddAdapter", &e, &reply,
                                   "ss", name.c_str(), "fernlink-test");
  if (r < 0) {
    *error = Failed("AddAdapter", r, &e);
    return "";
  }
  const char* path = nullptr;
  sd_bus_message_read(reply, "s", &path);
  // Copied before the unref, because path points into the reply message.
  std::string out = path ? path : "";
  sd_bus_message_unref(reply);
  return out;
}

std::string MockBluez::AddDevice(const std::string& adapter, const std::string& address,
                                 const std::string& alias, std::string* error) {
  sd_bus_error e{};  // SD_BUS_ERROR_NULL, without its C compound literal
  sd_bus_message* reply = nullptr;
  // Same pattern as AddAdapter, with the adapter name, the device address and the alias; the reply
  // is the device's object path.
  const int r = sd_bus_call_method(bus_, "org.bluez", "/", kMockIface, "AddDevice", &e, &reply,
                                   "sss", adapter.c_str(), address.c_str(), alias.c_str());
  if (r < 0) {
    *error = Failed("AddDevice", r, &e);
    return "";
  }
  const char* path = nullptr;
  sd_bus_message_read(reply, "s", &path);
  std::string out = path ? path : "";
  sd_bus_message_unref(reply);
  return out;
}

namespace {

// UpdateProperties(interface, {name: value}) with the value appended by `fill`.
template <typename Fill>
bool UpdateProperty(sd_bus* bus, const std::string& path, const std::string& iface,
                    const std::string& name, const char* sig, Fill fill, std::string* error) {
  // Builds UpdateProperties(s, a{sv}) by hand: the interface name, then an array with one dict
  // entry whose variant has signature sig and is filled by fill. After the first failing step
  // every later one is skipped, and the message is unreferenced in every case. If the failure
  // comes before the call, e stays empty and Failed reports strerror(-r).
  sd_bus_message* m = nullptr;
  int r = sd_bus_message_new_method_call(bus, &m, "org.bluez", path.c_str(), kDbusMockIface,
                                         "UpdateProperties");
  if (r >= 0) r = sd_bus_message_append(m, "s", iface.c_str());
  if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
  if (r >= 0) r = sd_bus_message_open_container(m, 'e', "sv");
  if (r >= 0) r = sd_bus_message_append(m, "s", name.c_str());
  if (r >= 0) r = sd_bus_message_open_container(m, 'v', sig);
  if (r >= 0) r = fill(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  if (r >= 0) r = sd_bus_message_close_container(m);
  sd_bus_error e{};  // SD_BUS_ERROR_NULL, without its C compound literal
  if (r >= 0) r = sd_bus_call(bus, m, 0, &e, nullptr);
  sd_bus_message_unref(m);
  if (r < 0) {
    *error = Failed("UpdateProperties", r, &e);
    return false;
  }
  return true;
}

}  // namespace

bool MockBluez::SetUuids(const std::string& path, const std::vector<std::string>& uuids,
                         std::string* error) {
  return UpdateProperty(
      bus_, path, "org.bluez.Device1", "UUIDs", "as",
      [&uuids](sd_bus_message* m) {
        // Builds an array of strings inside the variant. The array is closed only when every
        // append succeeded; otherwise the error code goes back to UpdateProperty.
        int r = sd_bus_message_open_container(m, 'a', "s");
        for (const std::string& u : uuids) {
          if (r >= 0) r = sd_bus_message_append(m, "s", u.c_str());
        }
        return r >= 0 ? sd_bus_message_close_container(m) : r;
      },
      error);
}

bool MockBluez::SetStringProperty(const std::string& path, const std::string& iface,
                                  const std::string& name, const std::string& value,
                                  std::string* error) {
  return UpdateProperty(
      bus_, path, iface, name, "s",
      [&value](sd_bus_message* m) { return sd_bus_message_append(m, "s", value.c_str()); }, error);
}

bool MockBluez::SetInt32Property(const std::string& path, const std::string& iface,
                                 const std::string& name, int32_t value, std::string* error) {
  return UpdateProperty(
      bus_, path, iface, name, "i",
      [value](sd_bus_message* m) { return sd_bus_message_append(m, "i", value); }, error);
}

bool MockBluez::Discovering(const std::string& adapter_path, bool* on, std::string* error) {
  sd_bus_error e{};  // SD_BUS_ERROR_NULL, without its C compound literal
  int value = 0;
  // Reads Adapter1.Discovering with type 'b', which sd-bus stores into an int.
  const int r = sd_bus_get_property_trivial(bus_, "org.bluez", adapter_path.c_str(),
                                            "org.bluez.Adapter1", "Discovering", &e, 'b', &value);
  if (r < 0) {
    *error = Failed("Discovering", r, &e);
    return false;
  }
  *on = value != 0;
  return true;
}

}  // namespace bluez
