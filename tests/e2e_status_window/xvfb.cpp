/*
 * Starts a private Xvfb as a child process that picks its own display number and writes it to a
 * pipe, reads that number back within kProcessDeadlineMs, and later ends the child with SIGTERM,
 * escalating to SIGKILL after 10 s. Separately, it connects to a display over xcb to list the root
 * window's children with their titles and map state, and it finds a display number that has
 * neither a socket nor a lock file. display() is only meaningful after Start returns true, and
 * Stop may be called any number of times because it resets pid_ to -1.
 */
#include "tests/e2e_status_window/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "tests/support/program.h"

namespace fltest {

Xvfb::~Xvfb() { Stop(); }

bool Xvfb::Start(std::string* error) {
  if (access(kXvfbPath, X_OK) != 0) {
    *error = std::string(kXvfbPath) + " is missing; install the xvfb package";
    return false;
  }
  int fds[2];
  // O_CLOEXEC keeps both pipe ends out of the exec'd Xvfb; dup2 onto 3 clears close-on-exec on the
  // copy, so only descriptor 3 reaches the server.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    // A test that crashes takes its X server with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The display number comes back on descriptor 3.
    dup2(fds[1], 3);
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execl(kXvfbPath, kXvfbPath, "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten",
          "tcp", static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit skips the parent's atexit handlers and stdio buffers,
    // and the exiting child closes descriptor 3, so the parent reads EOF.
    _exit(127);
  }
  pid_ = pid;
  // The parent must drop its write end, or read would never see EOF when the child dies and the
  // loop would wait for the full deadline.
  close(fds[1]);
  std::string number;
  const int64_t deadline = RealMs() + kProcessDeadlineMs;
  // Reads may arrive in pieces, so bytes are appended until a newline; each poll waits only for
  // the time left, and a timeout, an error or EOF leaves the loop.
  while (number.find('\n') == std::string::npos) {
    pollfd p{fds[0], POLLIN, 0};
    const int64_t left = deadline - RealMs();
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    *error = "Xvfb did not report a display within " + std::to_string(kProcessDeadlineMs) + " ms";
    // The child may still be running without having reported a display, so it is killed and reaped
    // here.
    Stop();
    return false;
  }
  // For example, "12\n" becomes ":12".
  display_ = ":" + number.substr(0, number.find('\n'));
  return true;
}

void Xvfb::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  const int64_t deadline = RealMs() + 10000;
  // Polls with WNOHANG every 10 ms; after 10 s it sends SIGKILL and does a blocking wait, so the
  // child is always reaped.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (RealMs() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    usleep(10000);
  }
  pid_ = -1;
}

namespace {

// Returns XCB_ATOM_NONE when the server gives no reply; xcb replies are malloc'd and are freed
// with free.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::string Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(c, cookie, nullptr), &std::free);
  if (!reply) return {};
  const int length = xcb_get_property_value_length(reply.get());
  return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                     static_cast<size_t>(length));
}

}  // namespace

std::vector<XWindow> TopLevelWindows(const std::string& display) {
  std::vector<XWindow> windows;
  // xcb_connect returns a connection object even on failure, and that object still has to be
  // disconnected.
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c) != 0) {
    xcb_disconnect(c);
    return windows;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t net_wm_name = Atom(c, "_NET_WM_NAME");
  std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
      xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
  if (tree) {
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
      XWindow w;
      w.id = children[i];
      w.title = Property(c, children[i], net_wm_name);
      // When _NET_WM_NAME is empty, the title falls back to the older WM_NAME property.
      if (w.title.empty()) w.title = Property(c, children[i], XCB_ATOM_WM_NAME);
      std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
          xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr),
          &std::free);
      // A window whose attributes cannot be read counts as not viewable.
      w.viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      windows.push_back(w);
    }
  }
  xcb_disconnect(c);
  return windows;
}

std::string DeadDisplay() {
  // Tries numbers 150 to 999 and returns the first one with no socket and no lock; when all of
  // them are taken it returns ":999" without checking it.
  for (int n = 150; n < 1000; ++n) {
    struct stat st;
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (stat(socket.c_str(), &st) != 0 && stat(lock.c_str(), &st) != 0)
      return ":" + std::to_string(n);
  }
  return ":999";
}

}  // namespace fltest
