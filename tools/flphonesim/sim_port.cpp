/*
 * Runs one simulated phone on a pseudo-terminal. Start builds the SimPhone, opens the optional
 * transcript, creates the pty and registers it; Stop undoes all of this from any state. Each round
 * OnReadable drains the waiting packets, tracks the rate last set on the pty and hands the bytes
 * to SimPhone. The echo is queued at once, and the replies go into pending_ sorted by due time.
 * Flush then moves due entries and any noise into out_ and writes what the pty accepts. Service
 * and Run share this read-then-flush order, and NextWaitMs caps each wait at the next due time.
 */
#include "tools/flphonesim/sim_port.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace phonesim {

// steady_clock is used so that due times do not move when the wall clock is changed.
int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

SimPort::~SimPort() { Stop(); }

bool SimPort::Start(const SimOptions& options, std::string* error) {
  // Stop runs first so that a repeated Start releases the previous pty, registration and
  // transcript before it replaces them.
  Stop();
  options_ = options;
  profile_ = FindProfile(options.profile);
  if (profile_ == nullptr) {
    *error = "unknown profile '" + options.profile + "' (see --list)";
    return false;
  }
  // options.answers of -1 keeps the profile's answer limit.
  phone_ = std::make_unique<SimPhone>(*profile_, options.answers);
  phone_->set_keypad_locked(options.keypad_locked);
  // The callback captures this; phone_ is owned by this port and the port cannot be copied, so the
  // callback cannot outlive it.
  phone_->on_command = [this](const std::string& line, uint32_t baud, bool answered) {
    Transcript(line, baud, answered);
  };
  if (!options.transcript.empty()) {
    // What a phone was sent is the user's business only, like all other state.
    const int fd = open(options.transcript.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    transcript_ = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (transcript_ == nullptr) {
      // errno is saved before close, which could overwrite it.
      const int err = errno;
      if (fd >= 0) close(fd);
      *error = "cannot open transcript " + options.transcript + ": " + strerror(err);
      return false;
    }
  }
  if (int err = platform::OpenPty(&pty_)) {
    *error = std::string("cannot create a pseudo-terminal: ") + strerror(err);
    // This Stop closes the transcript that was opened above.
    Stop();
    return false;
  }
  // The rate is read once before any data arrives, so a first packet without a settings change is
  // still taken at the pty's current rate.
  last_baud_ = platform::PtyBaudRate(pty_.master);
  if (options.register_port) {
    // An explicit kind from the options overrides the kind that comes from the profile.
    const Kind kind = options.kind_given ? options.kind : profile_->kind;
    if (!RegisterPort(kind, options.com, pty_.slave_path, &reg_, error)) {
      Stop();
      return false;
    }
  }
  return true;
}

void SimPort::Stop() {
  // Stop is reached from the destructor and from every Start, so it must cope with a port that
  // never started: reg_ is reset to its default and a null transcript is skipped.
  UnregisterPort(reg_);
  reg_ = PortRegistration{};
  platform::ClosePty(&pty_);
  if (transcript_) fclose(transcript_);
  transcript_ = nullptr;
  // Queued replies and unwritten bytes are dropped, so a restarted port never sends what was meant
  // for the previous pty.
  pending_.clear();
  out_.clear();
}

std::string SimPort::ReadyLine() const {
  return "READY COM" + std::to_string(reg_.com) + " " + pty_.slave_path + " " + reg_.device_name;
}

void SimPort::Transcript(const std::string& line, uint32_t baud, bool answered) {
  if (transcript_ == nullptr) return;
  // Each line holds the rate, answered or ignored, and the command, separated by tabs. The flush
  // after each line puts it in the file at once rather than leaving it in the stdio buffer.
  fprintf(transcript_, "%u\t%s\t%s\n", baud, answered ? "answered" : "ignored", line.c_str());
  fflush(transcript_);
}

void SimPort::OnReadable() {
  std::string data;
  bool changed = false;
  long n;
  // The loop drains every waiting packet into data. A packet that only reports a change of
  // terminal settings returns no bytes but sets changed, so the loop goes on and re-reads the
  // rate.
  while ((n = platform::ReadPtyPacket(pty_.master, &data, &changed)) > 0 || changed) {
    changed = false;
    last_baud_ = platform::PtyBaudRate(pty_.master);
  }
  // Profiles whose behaviour is not kPhone read their input and discard it: no echo and no
  // answers.
  if (data.empty() || profile_->behaviour != Behaviour::kPhone) return;
  std::string echo;
  std::vector<std::string> replies;
  std::vector<int> delays;
  std::vector<bool> on_its_own;
  phone_->Receive(data, last_baud_, &echo, &replies, &delays, &on_its_own);
  out_ += echo;
  const int64_t now = MonotonicMs();
  int64_t answer_due = now;
  int answer_delay = 0;
  for (size_t i = 0; i < replies.size(); ++i) {
    int64_t due;
    // Example: with now at 1000 and a reply delay of 200, an OK with 0 extra is due at 1200, and
    // an unsolicited line with 300 extra after it is due at 1200 + 300 - 0 = 1500. The line moves
    // along with its answer if that answer is pushed later.
    if (on_its_own[i]) {
      // Counted from the answer it follows, which it does not hold up.
      due = answer_due + (delays[i] - answer_delay);
    } else {
      // An answer is never due before the answer ahead of it. For example, with now at 1000, a
      // reply delay of 200 and an earlier answer still due at 1500, the answer is due at 1500, not
      // 1200.
      due = std::max(now + options_.delay_ms + delays[i], last_answer_due_ms_);
      last_answer_due_ms_ = answer_due = due;
      answer_delay = delays[i];
    }
    // A reply is written straight away only when nothing is queued, so a due reply can never
    // overtake the entries waiting in pending_.
    if (due <= now && pending_.empty()) {
      out_ += replies[i];
    } else {
      // upper_bound places an entry after all entries with the same due time, which keeps equal
      // times in arrival order.
      const auto at = std::upper_bound(pending_.begin(), pending_.end(), due,
                                       [](int64_t t, const Pending& p) { return t < p.due_ms; });
      pending_.insert(at, Pending{due, std::move(replies[i])});
    }
  }
}

void SimPort::Flush() {
  const int64_t now = MonotonicMs();
  size_t due = 0;
  while (due < pending_.size() && pending_[due].due_ms <= now) out_ += pending_[due++].bytes;
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(due));
  if (profile_ && profile_->behaviour == Behaviour::kGarbage && now >= next_garbage_ms_) {
    // A new burst of noise is allowed at most every 100 ms.
    next_garbage_ms_ = now + 100;
    // Noise nobody reads is dropped, not hoarded.
    if (out_.empty()) {
      std::uniform_int_distribution<int> len(8, 64), byte(0, 255);
      // Each burst is 8 to 64 random bytes from an engine with a fixed seed, so every run produces
      // the same byte sequence.
      for (int i = len(random_); i > 0; --i) out_.push_back(static_cast<char>(byte(random_)));
    }
  }
  while (!out_.empty()) {
    // A partial write removes only the bytes that were written, and EINTR retries. A zero or any
    // other failed write leaves the rest in out_ for a later Flush.
    const ssize_t w = write(pty_.master, out_.data(), out_.size());
    if (w > 0) {
      out_.erase(0, static_cast<size_t>(w));
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // full: the rest goes when there is room
    }
  }
}

// The caller's wait is shortened to the next pending due time or the next noise burst, and clamped
// at 0 so that an overdue item makes poll return at once.
int SimPort::NextWaitMs(int wait_ms) const {
  int64_t wait = wait_ms;
  const int64_t now = MonotonicMs();
  if (!pending_.empty())
    wait = std::min<int64_t>(wait, std::max<int64_t>(0, pending_.front().due_ms - now));
  if (profile_ && profile_->behaviour == Behaviour::kGarbage) {
    wait = std::min<int64_t>(wait, std::max<int64_t>(0, next_garbage_ms_ - now));
  }
  return static_cast<int>(wait);
}

void SimPort::Service(int wait_ms) {
  if (pty_.master < 0) return;
  // POLLOUT is requested only while bytes are waiting, so poll wakes when the pty has room again;
  // Flush then does the writing.
  pollfd p{pty_.master, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0};
  // Flush runs after every poll, including a timeout, because that is the only way due replies
  // leave the queue.
  if (poll(&p, 1, NextWaitMs(wait_ms)) > 0 && (p.revents & POLLIN)) OnReadable();
  Flush();
}

int SimPort::Run(int stop_fd) {
  while (pty_.master >= 0) {
    pollfd p[2] = {{pty_.master, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0},
                   {stop_fd, POLLIN, 0}};
    const int r = poll(p, 2, NextWaitMs(1000));
    if (r < 0 && errno != EINTR) return 1;
    // The stop descriptor is checked before the pty, so a signal ends the loop with 0 even when
    // data is also waiting.
    if (r > 0 && (p[1].revents & POLLIN)) return 0;
    // POLLERR or POLLNVAL on the master means the pty can no longer be used, so Run returns 1.
    if (r > 0 && (p[0].revents & (POLLERR | POLLNVAL))) return 1;
    if (r > 0 && (p[0].revents & POLLIN)) OnReadable();
    Flush();
  }
  // Reached only after the master has been closed, which counts as a failure.
  return 1;
}

}  // namespace phonesim
