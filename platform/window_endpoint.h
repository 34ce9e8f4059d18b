// The message endpoint of this process: how window messages travel between
// the processes of a session.
//
// Each process that owns windows listens on a Unix SOCK_SEQPACKET socket in
// the runtime folder, named after its pid and start time. A process that
// posts to another opens one connection to it and keeps it, so posts from one
// process to another arrive in order. Seqpacket keeps message boundaries,
// and unlike an unconnected datagram socket its queue is bounded by the
// sender's buffer (thousands of messages), not by net.unix.max_dgram_qlen
// (10 on stock kernels), which a busy single-threaded receiver would
// overflow at once.
//
// Only processes of this user take part: the socket files live in the
// checked runtime folder and are reached through its descriptor; a
// connection is made only to a listener of this user, and every packet
// received carries its sender's credentials (SCM_CREDENTIALS) and is checked
// for the user id, on accepted and opened connections alike. A connection
// that brings a packet of another user is closed, and that said on stderr.
//
// Everything here is non-blocking; waiting is the event loop's job.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window_table.h"

namespace platform::winipc {

enum Kind : uint32_t { kPost = 1, kSendRequest = 2, kReply = 3 };

// One message on the wire; both ends are the same build of the same user.
struct Packet {
  uint32_t kind = 0;
  int32_t hwnd = 0;
  uint32_t msg = 0;
  int32_t wparam = 0;
  int32_t lparam = 0;
  uint32_t reply_id = 0;  // pairs a request with its reply
  int32_t result = 0;     // the reply's answer
  uint32_t reserved = 0;
};
static_assert(sizeof(Packet) == 32);

// Where received packets go; `conn` names the connection a request came
// on, for the reply. Must not call back into the endpoint.
using Sink = void (*)(const Packet& packet, uint64_t conn);

// Binds the endpoint to a session's runtime folder, given by its name and
// its checked descriptor (copied; -1 when the folder was refused, and then
// nothing can listen or connect); a different folder closes everything
// first. Cheap when unchanged.
void UseRuntimeDir(const std::string& dir, int dir_fd);
// Closes every socket and removes this process's socket file.
void Shutdown();
// In a forked child: close inherited sockets without touching the parent's
// socket file.
void ForgetAfterFork();

// Starts listening (first window of the process). False with errno set.
bool Listen();
// Descriptor to poll for incoming packets, or -1 before first use.
int WaitFd();

// Sends to the process `owner`. When its queue is full, waits up to
// `full_wait_ms` for room, handing incoming packets to `sink` meanwhile so
// that two processes posting to each other cannot lock up; a connection that
// stayed full fails at once on the next try until it drains.
bool SendTo(const wintable::Owner& owner, const Packet& packet, Sink sink, int full_wait_ms = 250);
// Sends a reply on the connection a request came on.
bool Reply(uint64_t conn, const Packet& packet);

// Hands every packet already waiting (up to a bound per connection) to
// `sink`; returns how many.
size_t Drain(Sink sink);
// Waits up to timeout_ms (real time) for something to read; true if so.
bool WaitReadable(int timeout_ms);

}  // namespace platform::winipc
