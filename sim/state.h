// What a drive is, apart from its sockets: its model, its script, its traffic record and the
// settings that shape every reply. Shared by the Drive facade and its server.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "sim/faults.h"
#include "sim/model.h"
#include "sim/script.h"
#include "sim/traffic.h"
#include "sim/wire.h"

namespace nolvik::sim {

struct DriveState {
  explicit DriveState(const std::string& address) : model(address) {}

  Model model;
  Script script;
  Traffic traffic;
  std::atomic<std::chrono::microseconds> reply_delay{std::chrono::microseconds{0}};
  std::atomic<bool> refuse_tcp{false};
  Faults faults;
  // A long-running simulator keeps no record.
  std::atomic<bool> record{true};
  // Sees every request with its reply steps; set before the drive starts.
  std::function<void(const Request&, const Plan&)> observer;
};

// Records the request, takes the next scripted action and resolves it into the reply steps.
Plan Answer(DriveState& state, const Request& request);

}  // namespace nolvik::sim
