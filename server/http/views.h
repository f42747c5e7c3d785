// The JSON forms of the core's values, shared by the HTTP routes and the stream.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/core.h"

namespace nolvikd::web {

// What a stream client asked for: drive and signal indexes (empty: all) and every n-th period.
struct StreamFilter {
  std::vector<int> drives;
  std::vector<int> signals;
  uint64_t every = 1;
  bool all() const { return drives.empty() && signals.empty() && every == 1; }
};

nlohmann::json DriveJson(const Core& core, int drive, const Sample& sample);
// A period's stream message, written straight to text: it is made every period, for every
// client with a filter of its own, and a JSON tree of it cost several times the writing.
std::string SnapshotText(const std::vector<DriveInfo>& drives,
                         const std::vector<SignalInfo>& signals, const Snapshot& snapshot,
                         const StreamFilter& filter);
nlohmann::json EventJson(const Core& core, const Event& event);
// The server's self-description for clients: signals with units, bits, limits, the lease.
nlohmann::json InfoJson(const Core& core);
std::string Dump(const nlohmann::json& value);

}  // namespace nolvikd::web
