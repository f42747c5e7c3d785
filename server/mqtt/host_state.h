// The primary host's STATE messages: their JSON form and the rule that a STATE older than
// the last one seen is ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nolvikd::mqtt {

struct HostState {
  bool online = false;
  uint64_t timestamp = 0;  // ms since the epoch, UTC
};

// {"online": true|false, "timestamp": <ms>}; nullopt for anything else.
std::optional<HostState> ParseHostState(std::string_view json);

// What this node knows of its primary host.
class HostTracker {
 public:
  // Takes a received STATE; false when it was ignored (malformed, or older than the last seen).
  bool Take(std::string_view json);
  bool online() const { return online_; }

 private:
  bool online_ = false;
  bool seen_ = false;
  uint64_t last_timestamp_ = 0;
};

}  // namespace nolvikd::mqtt
