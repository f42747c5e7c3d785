/*
 * Parses a STATE message without exceptions and keeps the newest one's online flag; Take changes
 * the tracker only once both the form and the timestamp have passed.
 */
#include "mqtt/host_state.h"

#include <nlohmann/json.hpp>

namespace nolvikd::mqtt {

std::optional<HostState> ParseHostState(std::string_view json) {
  const auto doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto online = doc.find("online");
  const auto timestamp = doc.find("timestamp");
  if (online == doc.end() || !online->is_boolean()) return std::nullopt;
  if (timestamp == doc.end() || !timestamp->is_number_unsigned()) return std::nullopt;
  return HostState{online->get<bool>(), timestamp->get<uint64_t>()};
}

bool HostTracker::Take(std::string_view json) {
  const auto state = ParseHostState(json);
  if (!state) return false;
  // An equal timestamp is taken: after 1000, another STATE of 1000 applies and 999 does not.
  if (seen_ && state->timestamp < last_timestamp_) return false;
  seen_ = true;
  last_timestamp_ = state->timestamp;
  online_ = state->online;
  return true;
}

}  // namespace nolvikd::mqtt
