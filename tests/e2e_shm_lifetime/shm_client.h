// What the lifetime tests' client program (shm_client_main.cpp) tells the
// test window once it is attached and has posted its command.
#pragma once

#include <cstdint>

namespace fltest {

// Posted with the client's window handle in wParam; outside the protocol's
// range of message numbers.
constexpr uint32_t kShmClientReady = 0x7F01;

}  // namespace fltest
