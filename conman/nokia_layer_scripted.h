// A scripted Nokia connectivity provider for tests: what it reports is
// what the script holds at the moment of each call, and every call is
// recorded in the script.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "conman/nokia_layer.h"

namespace conman {

struct NokiaScript {
  bool creatable = true;  // false: the object cannot be created
  float version = 7.0F;
  int32_t query_result = 0;  // kNokiaNotRegistered: the library is not registered
  std::vector<NokiaDevice> devices;
  // "create", "initialise", "version", "monitor <medium> <stop>", "devices".
  std::vector<std::string> calls;
  int32_t live_objects = 0;  // objects not released yet
};

NokiaFactory ScriptedNokiaFactory(const std::shared_ptr<NokiaScript>& script);

}  // namespace conman
