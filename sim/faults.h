// Faults a simulated drive injects into its own replies: lost replies, late replies and busy
// replies, drawn from a seeded generator so that a run can be repeated.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>

#include "sim/script.h"

namespace nolvik::sim {

struct FaultSettings {
  double loss = 0;                     // share of requests left unanswered, 0..1
  double busy = 0;                     // share answered "*" in place of the real reply, 0..1
  std::chrono::milliseconds delay{0};  // added before every reply
  uint32_t seed = 1;
};

class Faults {
 public:
  void Configure(const FaultSettings& settings);
  // What to do with a request the script left to the drive.
  Action Draw();

 private:
  std::mutex mutex_;
  FaultSettings settings_;
  std::mt19937 random_{1};
  bool active_ = false;
};

}  // namespace nolvik::sim
