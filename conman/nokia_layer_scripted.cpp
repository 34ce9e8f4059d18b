/*
 * Builds NokiaConnectivity objects for tests whose answers come from a shared NokiaScript, read at
 * each call rather than at creation, and whose calls are each appended to the script's calls list.
 * The factory records "create" and returns null while creatable is false. Each provider counts
 * itself in live_objects from construction to destruction, so a test can check that every object
 * it got was released.
 */
#include "conman/nokia_layer_scripted.h"

namespace conman {

namespace {

class ScriptedProvider : public NokiaConnectivity {
 public:
  explicit ScriptedProvider(std::shared_ptr<NokiaScript> script) : script_(std::move(script)) {
    // Undone by the destructor, so live_objects is back to 0 only once every provider made from
    // this script is destroyed.
    ++script_->live_objects;
  }
  ~ScriptedProvider() override { --script_->live_objects; }

  void Initialise(int32_t* result) override {
    script_->calls.push_back("initialise");
    *result = 0;
  }
  void Version(float* version) override {
    script_->calls.push_back("version");
    *version = script_->version;
  }
  void MediaMonitoring(int32_t medium, int32_t stop, int32_t* result) override {
    script_->calls.push_back("monitor " + std::to_string(medium) + " " + std::to_string(stop));
    *result = 0;
  }
  void ConnectedDevices(std::vector<NokiaDevice>* devices, int32_t* result) override {
    script_->calls.push_back("devices");
    *result = script_->query_result;
    *devices = script_->query_result == 0 ? script_->devices : std::vector<NokiaDevice>{};
  }

 private:
  std::shared_ptr<NokiaScript> script_;
};

}  // namespace

NokiaFactory ScriptedNokiaFactory(const std::shared_ptr<NokiaScript>& script) {
  // The script is captured by value, so the factory keeps it alive; "create" is logged before the
  // creatable check, so refused creations are counted too.
  return [script]() -> std::unique_ptr<NokiaConnectivity> {
    script->calls.push_back("create");
    if (!script->creatable) return nullptr;
    return std::make_unique<ScriptedProvider>(script);
  };
}

}  // namespace conman
