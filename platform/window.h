// Windows and window messages across the processes of one session.
//
// A window is an address: a handle (positive 32-bit, unique in the session,
// never the handle of a window that is still alive), a title, a visible flag
// and a window procedure that runs in the owning process. A table shared by
// the session lets any process read another window's title and liveness:
// the title of a window whose process died reads empty.
//
// Handlers run on the owning process's single thread, from the event loop
// (event_loop.h). They may pump, so a handler can run nested inside another.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

using HWND = int32_t;
using WPARAM = int32_t;
using LPARAM = int32_t;
using LRESULT = int32_t;
using WndProc = std::function<LRESULT(HWND, uint32_t msg, WPARAM, LPARAM)>;

// Creates a window of this process. Returns 0 when the session's window
// table cannot be reached (see errno).
HWND CreateWindowHandle(const std::string& title, WndProc proc, bool visible = false);
// Removes the window from the table; messages queued for it are dropped.
bool DestroyWindow(HWND hwnd);

// Queues a message for the window's owner and returns at once; false when
// the window does not exist or its owner cannot be reached. Posts from one
// process to one window arrive in the order posted. When the owner has
// stopped reading and its queue (thousands of messages) is full, the post
// waits up to 250 ms for room and then fails; further posts to that owner
// fail at once until it reads again. A post that returned true is delivered
// unless the owner ends first.
bool PostMessage(HWND hwnd, uint32_t msg, WPARAM wparam, LPARAM lparam);
// Calls the window procedure and waits for its answer. The receiver handles
// a sent message at its next pump, before posted messages still waiting in
// its queue (as Windows does), so a send may overtake earlier posts. For a window of
// another process the caller blocks (handling only messages sent to its own
// windows meanwhile) until the answer comes or timeout_ms passes; 0 is
// returned when the window is gone or did not answer in time. The time-out
// is real time, also on the virtual clock.
LRESULT SendMessage(HWND hwnd, uint32_t msg, WPARAM wparam, LPARAM lparam, int timeout_ms = 5000);

// Title of any window of the session; empty when the window does not exist
// or its process has ended.
std::string GetWindowText(HWND hwnd);
bool SetWindowText(HWND hwnd, const std::string& title);
bool IsWindow(HWND hwnd);
bool IsWindowVisible(HWND hwnd);
bool ShowWindow(HWND hwnd, bool visible);
// Process id owning the window, 0 when it is gone.
int32_t GetWindowProcessId(HWND hwnd);

// Replaces the procedure of one of this process's windows and returns the
// previous one, so that a hook can hand on what it does not handle and
// unhook by setting the old procedure back. Empty when hwnd is not ours.
WndProc SetWindowProc(HWND hwnd, WndProc proc);

struct TopWindow {
  HWND hwnd = 0;
  std::string title;
};
// Every live window of the session with a non-empty title, in creation order.
std::vector<TopWindow> EnumTopWindows();

}  // namespace platform
