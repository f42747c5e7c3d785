// What a drive is, apart from its sockets: its model, its script, its traffic record and the
// settings that shape every reply. Shared by the Drive facade and its server.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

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
  std::atomic<std::chrono::milliseconds> reply_delay{std::chrono::milliseconds{0}};
  std::atomic<bool> refuse_tcp{false};
};

// Records the request, takes the next scripted action and resolves it into the reply steps.
Plan Answer(DriveState& state, const Request& request);

}  // namespace nolvik::sim
