// Peer process for the cross-process window tests (msgpeer_protocol.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/event_loop.h"
#include "platform/testing/msgpeer_protocol.h"
#include "platform/window.h"

using namespace platform;
using namespace msgpeer;

namespace {

// g_expected counts the kPeerSeq messages received so far, which is also the lParam the next one
// must carry. g_out_of_order stays true once any arrives with another value, so kPeerQuerySeq
// answers -1 from then on.
int32_t g_expected = 0;
bool g_out_of_order = false;
// Stays -1 until a kPeerCallLater has made its SendMessage.
LRESULT g_last_answer = -1;

void StopPumpingFor(int32_t ms) {
  // The flush is needed because stdout to a pipe is buffered; without it the reader could see the
  // line only after the sleep.
  std::fputs(kPeerStoppedLine, stdout);
  std::fflush(stdout);
  Sleep(ms);
}

LRESULT PeerProc(HWND self, uint32_t msg, WPARAM wparam, LPARAM lparam) {
  (void)self;
  switch (msg) {
    case kPeerEcho:
      for (int32_t i = 0; i < lparam; ++i) {
        // A failed post stops the loop and answers -1; the posts made before it are not taken
        // back.
        if (!PostMessage(wparam, kPeerSeq, 0, i)) return -1;
      }
      return 0;
    case kPeerSeq:
      if (lparam != g_expected) g_out_of_order = true;
      ++g_expected;
      return 0;
    case kPeerQuerySeq:
      return g_out_of_order ? -1 : g_expected;
    case kPeerCompute:
      return wparam * 3 + lparam;
    case kPeerSendBack:
      // The 2000 ms limit goes to SendMessage, and whatever it returns is incremented: a caller
      // answering 41 makes this 42.
      return SendMessage(wparam, kPeerCallBack, lparam, 0, 2000) + 1;
    case kPeerHang:
      StopPumpingFor(lparam);
      return 0;
    case kPeerQuit:
      QuitLoop(0);
      return 0;
    case kPeerNewWindow:
      return CreateWindowHandle("second", [](HWND, uint32_t, WPARAM, LPARAM) { return 0; });
    case kPeerCallLater:
      StopPumpingFor(lparam);
      // This runs only after the sleep, so the caller has already been told the peer stopped
      // pumping.
      g_last_answer = SendMessage(wparam, kPeerCallBack, 5, 0, 5000);
      return 0;
    case kPeerLastAnswer:
      return g_last_answer;
    default:
      return 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // strtol gives 0 for a non-numeric argument.
  const HWND caller = static_cast<HWND>(strtol(argv[1], nullptr, 10));
  const bool hang = argc > 2 && strcmp(argv[2], "hang") == 0;
  const HWND self = CreateWindowHandle("msgpeer", &PeerProc, true);
  if (self == 0) return 3;
  if (!PostMessage(caller, kPeerReady, self, 0)) return 4;
  if (hang) {
    // Here the window exists, but no message is ever served.
    for (;;) Sleep(1000);
  }
  return RunLoop();
}
