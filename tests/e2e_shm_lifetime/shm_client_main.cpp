// A client program for the lifetime tests: attaches to a port window, posts
// one command through its input mapping, tells the test window that it is
// ready and then keeps everything open until it is killed.
//
//   fl_shm_client <port window> <test window>
//
// Exit codes: 1 bad arguments, 2 the attach failed, 3 the command could not
// be posted, 4 the test window could not be told.
#include <cstdlib>
#include <string>

#include "commctrl/comm_port_client.h"
#include "commctrl/comm_text.h"
#include "platform/event_loop.h"
#include "platform/window.h"
#include "tests/e2e_shm_lifetime/shm_client.h"

int main(int argc, char** argv) {
  if (argc != 3) return 1;
  const platform::HWND port_window = std::atoi(argv[1]);
  const platform::HWND test_window = std::atoi(argv[2]);
  if (port_window <= 0 || test_window <= 0) return 1;
  commctrl::CommPortClient client;
  if (client.Attach(port_window, 10000) != 0) return 2;
  if (client.PostSendReceive(commctrl::CommandFromBytes("AT\r")) != 0) return 3;
  if (!platform::PostMessage(test_window, fltest::kShmClientReady, client.hwnd(), 0)) return 4;
  for (;;) platform::PumpFor(60000);
}
