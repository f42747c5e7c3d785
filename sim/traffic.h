// The record of every request a drive received, in arrival order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/wire.h"

namespace nolvik::sim {

class Traffic {
 public:
  void Record(const Request& request);
  // Off: requests are no longer kept (long benchmark runs); the last UDP peer still is.
  void set_enabled(bool enabled);
  std::vector<Request> requests() const;
  std::vector<std::string> commands() const;
  void Clear();
  bool WaitFor(size_t count, std::chrono::milliseconds timeout) const;
  std::optional<uint16_t> last_udp_peer_port() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Request> requests_;
  std::optional<uint16_t> last_udp_peer_port_;
  bool enabled_ = true;
};

}  // namespace nolvik::sim
