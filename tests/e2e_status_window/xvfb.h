// A private X server for a test: Xvfb on a display number it picks itself
// (-displayfd), ended (by its pid) when the object goes; and what a client
// of that server sees of the top-level windows.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fltest {

constexpr const char* kXvfbPath = "/usr/bin/Xvfb";

class Xvfb {
 public:
  Xvfb() = default;
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // Starts the server and waits until it accepts clients; false with the
  // reason in *error (Xvfb missing, did not start within the deadline).
  bool Start(std::string* error);
  void Stop();
  // ":N" once started.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct XWindow {
  uint32_t id = 0;
  std::string title;  // _NET_WM_NAME, else WM_NAME
  bool viewable = false;
};
// The children of the root window of `display`; empty when it cannot be
// reached.
std::vector<XWindow> TopLevelWindows(const std::string& display);
// A display number on which no X server listens (no socket in /tmp/.X11-unix).
std::string DeadDisplay();

}  // namespace fltest
