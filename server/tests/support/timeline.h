// When a simulated drive received a command, on the test's own clock (the drives run in
// the test process).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "sim/drive.h"

namespace nvserver {

// The first request equal to `command` that arrived at or after `since`, waited for up to
// `limit`.
inline std::optional<std::chrono::steady_clock::time_point> Arrival(
    const nolvik::sim::Drive& drive, const std::string& command,
    std::chrono::steady_clock::time_point since, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (true) {
    for (const auto& r : drive.requests()) {
      if (r.framed && r.command == command && r.received >= since) return r.received;
    }
    if (std::chrono::steady_clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

inline long long MsBetween(std::chrono::steady_clock::time_point a,
                           std::chrono::steady_clock::time_point b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

}  // namespace nvserver
