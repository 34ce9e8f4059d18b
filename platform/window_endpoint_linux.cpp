#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/window_endpoint.h"

namespace platform::winipc {
namespace {

using wintable::Owner;

// Room for several thousand queued messages per connection. Root may go
// past net.core.wmem_max; others get what the system allows.
constexpr int kSocketBuffer = 4 << 20;
constexpr uint64_t kListenerId = 0;
constexpr int kBatch = 64;
constexpr int kMaxPerConnPerDrain = 1024;

struct Conn {
  int fd = -1;
  Owner peer;  // for outgoing connections
  bool outgoing = false;
  bool congested = false;
};

struct OwnerHash {
  size_t operator()(const Owner& o) const {
    return std::hash<uint64_t>{}((static_cast<uint64_t>(o.pid) << 40) ^ o.start_time);
  }
};

struct Endpoint {
  std::string dir;
  int dir_fd = -1;   // our copy of the checked runtime folder's descriptor
  std::string name;  // our socket file in it, empty until listening
  int epfd = -1;
  int listener = -1;
  uint64_t next_id = 1;
  std::unordered_map<uint64_t, Conn> conns;
  std::unordered_map<Owner, uint64_t, OwnerHash> outgoing;
  // One-entry cache: most posts go to the same peer as the last one.
  Owner last_peer;
  uint64_t last_conn = 0;
};

// Never destroyed: the exit handler still needs it after static destructors.
Endpoint& ep() {
  static Endpoint& e = *new Endpoint;
  return e;
}

std::string SocketName(const Owner& owner) {
  return "msg-" + std::to_string(owner.pid) + "-" + std::to_string(owner.start_time);
}

// Sockets are reached through the descriptor of the checked folder
// (/proc/self/fd/N/...), never through its name: a folder swapped after the
// check is never entered, and a deep folder still fits in a socket address.
bool SocketPath(const Owner& owner, sockaddr_un* addr, socklen_t* len) {
  const int dir_fd = ep().dir_fd;
  if (dir_fd < 0) {
    errno = EACCES;
    return false;
  }
  memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  const int n = snprintf(addr->sun_path, sizeof addr->sun_path, "/proc/self/fd/%d/%s", dir_fd,
                         SocketName(owner).c_str());
  if (n < 0 || static_cast<size_t>(n) >= sizeof addr->sun_path) {
    errno = ENAMETOOLONG;
    return false;
  }
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(n) + 1);
  return true;
}

// Said once per connection (which is then closed), so a flood from another
// user cannot fill the log.
void ReportForeign(const char* what, const ucred& cred) {
  fprintf(stderr,
          "fernlink: dropped %s from user %u (pid %d): only processes of user %u may take part "
          "in this session\n",
          what, static_cast<unsigned>(cred.uid), static_cast<int>(cred.pid),
          static_cast<unsigned>(geteuid()));
}

bool PeerIsUs(int fd, ucred* cred) {
  socklen_t len = sizeof *cred;
  *cred = ucred{};
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &len) == 0 && len == sizeof *cred &&
         cred->uid == geteuid();
}

// Every packet then carries its sender's credentials (SCM_CREDENTIALS).
void PassCredentials(int fd) {
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
}

void SetBuffers(int fd) {
  const int size = kSocketBuffer;
  if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0) {
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  }
}

bool EnsureEpoll() {
  Endpoint& e = ep();
  if (e.epfd >= 0) return true;
  e.epfd = epoll_create1(EPOLL_CLOEXEC);
  return e.epfd >= 0;
}

uint64_t AddConn(int fd, const Owner& peer, bool outgoing) {
  Endpoint& e = ep();
  const uint64_t id = e.next_id++;
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = id;
  if (epoll_ctl(e.epfd, EPOLL_CTL_ADD, fd, &ev) != 0) {
    close(fd);
    return 0;
  }
  e.conns[id] = Conn{fd, peer, outgoing, false};
  if (outgoing) e.outgoing[peer] = id;
  return id;
}

void CloseConn(uint64_t id) {
  Endpoint& e = ep();
  auto it = e.conns.find(id);
  if (it == e.conns.end()) return;
  epoll_ctl(e.epfd, EPOLL_CTL_DEL, it->second.fd, nullptr);
  close(it->second.fd);
  if (it->second.outgoing) e.outgoing.erase(it->second.peer);
  if (e.last_conn == id) e.last_conn = 0;
  e.conns.erase(it);
}

uint64_t Connect(const Owner& peer) {
  if (!EnsureEpoll()) return 0;
  sockaddr_un addr;
  socklen_t len;
  if (!SocketPath(peer, &addr, &len)) return 0;
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  SetBuffers(fd);
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), len);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    close(fd);
    errno = err;
    return 0;
  }
  // The listener is who bound the socket: a socket of another user is
  // never written to.
  ucred cred{};
  if (!PeerIsUs(fd, &cred)) {
    ReportForeign("a connection to a socket", cred);
    close(fd);
    errno = EACCES;
    return 0;
  }
  PassCredentials(fd);
  return AddConn(fd, peer, true);
}

uint64_t ConnTo(const Owner& peer) {
  Endpoint& e = ep();
  if (e.last_conn != 0 && e.last_peer == peer) return e.last_conn;
  auto it = e.outgoing.find(peer);
  const uint64_t id = it != e.outgoing.end() ? it->second : Connect(peer);
  if (id != 0) {
    e.last_peer = peer;
    e.last_conn = id;
  }
  return id;
}

bool ReadConn(uint64_t id, Sink sink, size_t* count);

// Aligned as a control message header (a union with cmsghdr would do, but
// its flexible data member rules it out as an array element).
struct alignas(cmsghdr) CredBuffer {
  char bytes[CMSG_SPACE(sizeof(ucred))];
};

// The sender of one received packet, from its SCM_CREDENTIALS.
bool SentByUs(const msghdr& hdr, ucred* cred) {
  if (hdr.msg_flags & MSG_CTRUNC) return false;
  for (const cmsghdr* c = CMSG_FIRSTHDR(&hdr); c != nullptr;
       c = CMSG_NXTHDR(const_cast<msghdr*>(&hdr), const_cast<cmsghdr*>(c))) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
        c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
      memcpy(cred, CMSG_DATA(c), sizeof *cred);
      return cred->pid > 0 && cred->uid == geteuid();
    }
  }
  return false;
}

// New connections are read at once: a peer's first post may already wait.
void AcceptAll(Sink sink, size_t* count) {
  Endpoint& e = ep();
  for (;;) {
    const int fd = accept4(e.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // The folder is private already; refuse other users all the same.
    ucred cred{};
    if (!PeerIsUs(fd, &cred)) {
      ReportForeign("a connection", cred);
      close(fd);
      continue;
    }
    PassCredentials(fd);
    SetBuffers(fd);
    const uint64_t id = AddConn(fd, Owner{cred.pid, 0}, false);
    if (id != 0) ReadConn(id, sink, count);
  }
}

// Returns false when the connection ended (and closes it).
bool ReadConn(uint64_t id, Sink sink, size_t* count) {
  Endpoint& e = ep();
  auto it = e.conns.find(id);
  if (it == e.conns.end()) return false;
  const int fd = it->second.fd;
  Packet packets[kBatch];
  iovec iov[kBatch];
  mmsghdr msgs[kBatch];
  CredBuffer creds[kBatch];
  int total = 0;
  while (total < kMaxPerConnPerDrain) {
    for (int i = 0; i < kBatch; ++i) {
      iov[i] = iovec{&packets[i], sizeof(Packet)};
      msgs[i] = mmsghdr{};
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
      msgs[i].msg_hdr.msg_control = creds[i].bytes;
      msgs[i].msg_hdr.msg_controllen = sizeof creds[i].bytes;
    }
    const int n = recvmmsg(fd, msgs, kBatch, MSG_DONTWAIT, nullptr);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      CloseConn(id);
      return false;
    }
    for (int i = 0; i < n; ++i) {
      if (msgs[i].msg_len == 0) {  // orderly end of the peer
        CloseConn(id);
        return false;
      }
      ucred cred{};
      if (!SentByUs(msgs[i].msg_hdr, &cred)) {
        ReportForeign("a message", cred);
        CloseConn(id);
        return false;
      }
      // A short or truncated packet is not from us: ignore it.
      if (msgs[i].msg_len != sizeof(Packet) || (msgs[i].msg_hdr.msg_flags & MSG_TRUNC)) continue;
      sink(packets[i], id);
      ++*count;
    }
    total += n;
    if (n < kBatch) return true;
  }
  return true;
}

// Socket files of processes that died without cleaning up.
void SweepStaleSockets() {
  const int fd = openat(ep().dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = fdopendir(fd);
  if (d == nullptr) {
    close(fd);
    return;
  }
  while (dirent* ent = readdir(d)) {
    int pid = 0;
    unsigned long long start = 0;
    if (sscanf(ent->d_name, "msg-%d-%llu", &pid, &start) != 2) continue;
    if (!wintable::IsAlive(Owner{pid, start})) unlinkat(dirfd(d), ent->d_name, 0);
  }
  closedir(d);
}

timespec DeadlineIn(int ms) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += (ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

int RemainingMs(const timespec& deadline) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long ms =
      (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000;
  return ms < 0 ? 0 : static_cast<int>(ms);
}

}  // namespace

void UseRuntimeDir(const std::string& dir, int dir_fd) {
  if (ep().dir == dir && (ep().dir_fd >= 0) == (dir_fd >= 0)) return;
  Shutdown();
  ep().dir = dir;
  ep().dir_fd = dir_fd >= 0 ? fcntl(dir_fd, F_DUPFD_CLOEXEC, 0) : -1;
}

void Shutdown() {
  Endpoint& e = ep();
  while (!e.conns.empty()) CloseConn(e.conns.begin()->first);
  if (e.listener >= 0) close(e.listener);
  if (!e.name.empty() && e.dir_fd >= 0) unlinkat(e.dir_fd, e.name.c_str(), 0);
  if (e.epfd >= 0) close(e.epfd);
  if (e.dir_fd >= 0) close(e.dir_fd);
  e = Endpoint{};
}

void ForgetAfterFork() {
  Endpoint& e = ep();
  for (auto& [id, c] : e.conns) close(c.fd);
  if (e.listener >= 0) close(e.listener);
  if (e.epfd >= 0) close(e.epfd);
  if (e.dir_fd >= 0) close(e.dir_fd);
  e = Endpoint{};
}

bool Listen() {
  Endpoint& e = ep();
  if (e.listener >= 0) return true;
  if (!EnsureEpoll()) return false;
  sockaddr_un addr;
  socklen_t len;
  if (!SocketPath(wintable::Self(), &addr, &len)) return false;
  const std::string name = SocketName(wintable::Self());
  SweepStaleSockets();
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Accepted connections inherit it, so even a packet sent before the
  // accept carries its sender.
  PassCredentials(fd);
  unlinkat(e.dir_fd, name.c_str(), 0);
  // Bound under umask 077 so that the socket is never open to others, not
  // even for the moment before its mode is set.
  const mode_t old_mask = umask(077);
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  const int bind_err = errno;
  umask(old_mask);
  errno = bind_err;
  if (!bound || fchmodat(e.dir_fd, name.c_str(), 0600, 0) != 0 || listen(fd, SOMAXCONN) != 0) {
    const int err = errno;
    close(fd);
    if (bound) unlinkat(e.dir_fd, name.c_str(), 0);
    errno = err;
    return false;
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kListenerId;
  if (epoll_ctl(e.epfd, EPOLL_CTL_ADD, fd, &ev) != 0) {
    const int err = errno;
    close(fd);
    unlinkat(e.dir_fd, name.c_str(), 0);
    errno = err;
    return false;
  }
  e.listener = fd;
  e.name = name;
  return true;
}

int WaitFd() { return EnsureEpoll() ? ep().epfd : -1; }

bool SendTo(const Owner& owner, const Packet& packet, Sink sink, int full_wait_ms) {
  bool fresh = false;
  uint64_t id = ConnTo(owner);
  if (id == 0) return false;
  timespec deadline{0, 0};  // set on the first full queue only
  for (;;) {
    Conn& c = ep().conns[id];
    const ssize_t n = send(c.fd, &packet, sizeof packet, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(sizeof packet)) {
      c.congested = false;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (deadline.tv_sec == 0) deadline = DeadlineIn(full_wait_ms);
      const int remaining = c.congested ? 0 : RemainingMs(deadline);
      if (remaining == 0) {
        c.congested = true;
        errno = EAGAIN;
        return false;
      }
      pollfd fds[2] = {{c.fd, POLLOUT, 0}, {ep().epfd, POLLIN, 0}};
      if (poll(fds, 2, remaining) > 0 && (fds[1].revents & POLLIN)) Drain(sink);
      if (ep().conns.find(id) == ep().conns.end()) return false;  // ended meanwhile
      continue;
    }
    // The peer went away (or the cached connection is stale): one fresh try.
    const int err = errno;
    CloseConn(id);
    if (fresh) {
      errno = err;
      return false;
    }
    fresh = true;
    id = ConnTo(owner);
    if (id == 0) return false;
  }
}

bool Reply(uint64_t conn, const Packet& packet) {
  auto it = ep().conns.find(conn);
  if (it == ep().conns.end()) return false;
  ssize_t n;
  do {
    n = send(it->second.fd, &packet, sizeof packet, MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof packet);
}

size_t Drain(Sink sink) {
  Endpoint& e = ep();
  if (e.epfd < 0) return 0;
  size_t count = 0;
  epoll_event events[32];
  int n;
  do {
    n = epoll_wait(e.epfd, events, 32, 0);
  } while (n < 0 && errno == EINTR);
  for (int i = 0; i < n; ++i) {
    const uint64_t id = events[i].data.u64;
    if (id == kListenerId) {
      AcceptAll(sink, &count);
    } else {
      ReadConn(id, sink, &count);
    }
  }
  return count;
}

bool WaitReadable(int timeout_ms) {
  const int fd = WaitFd();
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  int rc;
  do {
    rc = poll(&p, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

}  // namespace platform::winipc
