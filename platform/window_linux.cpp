// Windows of this process, their message queue, and the window calls that
// reach other processes through the endpoint (window_endpoint.h) and the
// session's window table (window_table.h).
#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <unordered_map>

#include "platform/event_loop_internal.h"
#include "platform/session.h"
#include "platform/window.h"
#include "platform/window_endpoint.h"
#include "platform/window_table.h"

namespace platform {
namespace {

using winipc::Packet;
using wintable::Owner;

struct Posted {
  uint64_t seq;
  HWND hwnd;
  uint32_t msg;
  WPARAM wparam;
  LPARAM lparam;
};

struct Request {
  Packet packet;
  uint64_t conn;
};

struct State {
  std::string tag;  // session the windows belong to
  // The procedure sits behind a shared_ptr so that a procedure replaced
  // while it runs (hook, unhook) stays alive until it returns.
  std::unordered_map<HWND, std::shared_ptr<WndProc>> windows;
  std::deque<Posted> posts;
  std::deque<Request> requests;  // sent to us by other processes
  uint64_t next_seq = 1;
  uint32_t next_reply_id = 1;
  std::vector<uint32_t> waiting;  // reply ids of SendMessage calls in progress
  std::vector<std::pair<uint32_t, LRESULT>> replies;
};

// Never destroyed: handlers may run from exit-time code.
State& st() {
  static State& s = *new State;
  return s;
}

// How often a SendMessage waiting for another process checks that the
// process and its window still exist.
constexpr int64_t kLivenessCheckMs = 50;

int64_t RealMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void ForgetAfterFork() {
  wintable::ForgetAfterFork();
  winipc::ForgetAfterFork();
  // Placement-reset: the child owns none of the parent's windows.
  State& s = st();
  s.windows.clear();
  s.posts.clear();
  s.requests.clear();
  s.waiting.clear();
  s.replies.clear();
  s.tag.clear();
}

// A normal exit takes the windows out of the table at once (after a crash
// they read as gone through the liveness check instead).
void ShutdownAtExit() {
  State& s = st();
  if (!s.tag.empty() && s.tag == SessionTag()) {
    for (const auto& [hwnd, proc] : s.windows) wintable::Remove(hwnd);
  }
  s.windows.clear();
  winipc::Shutdown();
}

// Windows belong to one session; when tests switch FERNLINK_HOME the old
// session's windows, queue and sockets are dropped.
void SyncSession() {
  State& s = st();
  const std::string tag = SessionTag();
  if (tag == s.tag) return;
  static const bool hooks_installed = [] {
    pthread_atfork(nullptr, nullptr, &ForgetAfterFork);
    atexit(&ShutdownAtExit);
    return true;
  }();
  (void)hooks_installed;
  s.windows.clear();
  s.posts.clear();
  s.requests.clear();
  s.replies.clear();
  wintable::Close();
  winipc::UseRuntimeDir(RuntimeDir(), RuntimeDirFd());
  s.tag = tag;
}

void OnPacket(const Packet& p, uint64_t conn) {
  State& s = st();
  switch (p.kind) {
    case winipc::kPost:
      s.posts.push_back(Posted{s.next_seq++, p.hwnd, p.msg, p.wparam, p.lparam});
      break;
    case winipc::kSendRequest:
      s.requests.push_back(Request{p, conn});
      break;
    case winipc::kReply:
      // A reply that comes after its caller gave up is dropped.
      if (std::find(s.waiting.begin(), s.waiting.end(), p.reply_id) != s.waiting.end()) {
        s.replies.emplace_back(p.reply_id, p.result);
      }
      break;
    default:
      break;
  }
}

LRESULT CallProc(HWND hwnd, uint32_t msg, WPARAM wparam, LPARAM lparam) {
  auto it = st().windows.find(hwnd);
  // Destroyed meanwhile, or not ours: the message is dropped.
  if (it == st().windows.end()) return 0;
  const std::shared_ptr<WndProc> proc = it->second;
  if (!proc || !*proc) return 0;
  try {
    return (*proc)(hwnd, msg, wparam, lparam);
  } catch (const std::exception& e) {
    fprintf(stderr, "window %d: handler of message %u failed: %s\n", hwnd, msg, e.what());
  } catch (...) {
    fprintf(stderr, "window %d: handler of message %u failed\n", hwnd, msg);
  }
  return 0;
}

void HandleRequest(const Request& r) {
  Packet reply;
  reply.kind = winipc::kReply;
  reply.hwnd = r.packet.hwnd;
  reply.msg = r.packet.msg;
  reply.reply_id = r.packet.reply_id;
  reply.result = CallProc(r.packet.hwnd, r.packet.msg, r.packet.wparam, r.packet.lparam);
  winipc::Reply(r.conn, reply);
}

bool HandleRequests() {
  bool ran = false;
  while (!st().requests.empty()) {
    const Request r = st().requests.front();
    st().requests.pop_front();
    HandleRequest(r);
    ran = true;
  }
  return ran;
}

bool TakeReply(uint32_t id, LRESULT* result) {
  auto& replies = st().replies;
  for (auto it = replies.begin(); it != replies.end(); ++it) {
    if (it->first == id) {
      *result = it->second;
      replies.erase(it);
      return true;
    }
  }
  return false;
}

void StopWaiting(uint32_t id) {
  auto& w = st().waiting;
  w.erase(std::remove(w.begin(), w.end(), id), w.end());
}

bool IsLocal(HWND hwnd) { return st().windows.count(hwnd) != 0; }

// Waits for the reply to request `id` from `owner`'s window `hwnd`, serving
// messages sent to our own windows meanwhile (the peer may be sending to us
// while it handles our request); posted messages stay queued.
LRESULT AwaitReply(uint32_t id, HWND hwnd, const Owner& owner, int timeout_ms) {
  const int64_t deadline = RealMs() + std::max(timeout_ms, 0);
  int64_t next_check = RealMs() + kLivenessCheckMs;
  LRESULT result = 0;
  for (;;) {
    winipc::Drain(&OnPacket);
    HandleRequests();
    if (TakeReply(id, &result)) break;
    const int64_t now = RealMs();
    if (now >= deadline) break;
    if (now >= next_check) {
      Owner current;
      if (!wintable::LookupOwner(hwnd, &current) || !(current == owner) ||
          !wintable::IsAlive(owner))
        break;
      next_check = now + kLivenessCheckMs;
    }
    winipc::WaitReadable(static_cast<int>(std::min(deadline, next_check) - now));
  }
  StopWaiting(id);
  return result;
}

}  // namespace

namespace loop_internal {

int MessageFd() {
  SyncSession();
  return winipc::WaitFd();
}

bool DispatchMessages() {
  SyncSession();
  winipc::Drain(&OnPacket);
  // Sent messages first: their senders are blocked waiting.
  bool ran = HandleRequests();
  State& s = st();
  if (s.posts.empty()) return ran;
  // Only what was queued when we began: a handler that posts to itself must
  // not keep this pump busy forever. Nested pumps take from the same queue.
  const uint64_t limit = s.next_seq - 1;
  while (!s.posts.empty() && s.posts.front().seq <= limit) {
    const Posted m = s.posts.front();
    s.posts.pop_front();
    CallProc(m.hwnd, m.msg, m.wparam, m.lparam);
    ran = true;
  }
  return ran;
}

bool HasQueuedMessages() { return !st().posts.empty() || !st().requests.empty(); }

}  // namespace loop_internal

HWND CreateWindowHandle(const std::string& title, WndProc proc, bool visible) {
  SyncSession();
  // The endpoint first: a window must never be listed without a way in.
  if (!winipc::Listen()) return 0;
  const HWND hwnd = wintable::Add(title, visible);
  if (hwnd == 0) return 0;
  st().windows[hwnd] = std::make_shared<WndProc>(std::move(proc));
  return hwnd;
}

bool DestroyWindow(HWND hwnd) {
  SyncSession();
  if (st().windows.erase(hwnd) == 0) return false;
  wintable::Remove(hwnd);
  return true;
}

bool PostMessage(HWND hwnd, uint32_t msg, WPARAM wparam, LPARAM lparam) {
  SyncSession();
  State& s = st();
  if (IsLocal(hwnd)) {
    s.posts.push_back(Posted{s.next_seq++, hwnd, msg, wparam, lparam});
    return true;
  }
  Owner owner;
  if (!wintable::LookupOwner(hwnd, &owner) || owner == wintable::Self()) return false;
  Packet p;
  p.kind = winipc::kPost;
  p.hwnd = hwnd;
  p.msg = msg;
  p.wparam = wparam;
  p.lparam = lparam;
  return winipc::SendTo(owner, p, &OnPacket);
}

LRESULT SendMessage(HWND hwnd, uint32_t msg, WPARAM wparam, LPARAM lparam, int timeout_ms) {
  SyncSession();
  if (IsLocal(hwnd)) return CallProc(hwnd, msg, wparam, lparam);
  Owner owner;
  if (!wintable::LookupOwner(hwnd, &owner) || owner == wintable::Self()) return 0;
  State& s = st();
  uint32_t id = s.next_reply_id++;
  if (id == 0) id = s.next_reply_id++;
  s.waiting.push_back(id);
  Packet p;
  p.kind = winipc::kSendRequest;
  p.hwnd = hwnd;
  p.msg = msg;
  p.wparam = wparam;
  p.lparam = lparam;
  p.reply_id = id;
  if (!winipc::SendTo(owner, p, &OnPacket)) {
    StopWaiting(id);
    return 0;
  }
  return AwaitReply(id, hwnd, owner, timeout_ms);
}

std::string GetWindowText(HWND hwnd) {
  SyncSession();
  wintable::WindowInfo info;
  return wintable::Read(hwnd, &info) ? info.title : std::string();
}

bool SetWindowText(HWND hwnd, const std::string& title) {
  SyncSession();
  return IsLocal(hwnd) && wintable::SetTitle(hwnd, title);
}

bool IsWindow(HWND hwnd) {
  SyncSession();
  if (IsLocal(hwnd)) return true;
  wintable::WindowInfo info;
  return wintable::Read(hwnd, &info);
}

bool IsWindowVisible(HWND hwnd) {
  SyncSession();
  wintable::WindowInfo info;
  return wintable::Read(hwnd, &info) && info.visible;
}

bool ShowWindow(HWND hwnd, bool visible) {
  SyncSession();
  return IsLocal(hwnd) && wintable::SetVisible(hwnd, visible);
}

int32_t GetWindowProcessId(HWND hwnd) {
  SyncSession();
  wintable::WindowInfo info;
  return wintable::Read(hwnd, &info) ? info.owner.pid : 0;
}

WndProc SetWindowProc(HWND hwnd, WndProc proc) {
  SyncSession();
  auto it = st().windows.find(hwnd);
  if (it == st().windows.end()) return {};
  WndProc old = it->second ? *it->second : WndProc{};
  it->second = std::make_shared<WndProc>(std::move(proc));
  return old;
}

std::vector<TopWindow> EnumTopWindows() {
  SyncSession();
  std::vector<TopWindow> out;
  for (auto& w : wintable::List()) {
    if (!w.title.empty()) out.push_back(TopWindow{w.hwnd, std::move(w.title)});
  }
  return out;
}

}  // namespace platform
