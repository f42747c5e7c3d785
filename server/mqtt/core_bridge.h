// The edge node on the server's core: the core's snapshots and parameter writes go to the
// node, the node's commands go to the core's actions (as the client "mqtt@<broker host>",
// under the same lease rule as every other client). Made and ended by main.cpp.
#pragma once

#include <memory>
#include <string>

#include "core/core.h"
#include "mqtt/edge_node.h"

namespace nolvikd::mqtt {

class CoreBridge : public DriveActions {
 public:
  CoreBridge(Core& core, const MqttConfig& config, std::string password, LogSink log);
  ~CoreBridge() override;

  // Opens the store, starts the node and subscribes to the core; false with error set.
  bool Start(std::string& error);
  // NDEATH, disconnect, unsubscribe; within about a second.
  void Stop();

  std::vector<Value> CachedParameters(size_t drive) override;
  void RefreshParameters(size_t drive, std::function<void()> done) override;
  ActionResult WriteParameter(size_t drive, const ParameterInfo& parameter,
                              const Value& value) override;
  ActionResult Command(size_t drive, const std::string& command) override;
  bool LeaseHeld() override;

 private:
  Outcome Wait(const std::function<void(Done)>& start);

  Core& core_;
  Actor actor_;
  std::vector<int32_t> parameter_index_;  // the library's index of each node parameter
  std::vector<size_t> signal_of_value_;   // Sample::values index of each node signal
  std::unique_ptr<EdgeNode> node_;
  uint64_t subscription_ = 0;
};

}  // namespace nolvikd::mqtt
