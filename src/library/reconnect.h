// TCP auto-reconnect of a dropped drive, run by the node check under the reconnect lock.
#pragma once

#include <cstdint>

namespace nolvik {

// Stops, restarts and reconnects the node's TCP agent, then prepares the drive's reply
// format; 1 when the drive is back.
int ReconnectDrive(uint16_t node);

// While one lives, node checks on this thread answer from the flag alone. Held by a
// reconnect (its preparation must not reconnect under the lock it holds) and by the engine
// while it holds the command mutex (a reconnect's preparation waits for that mutex while
// holding the reconnect lock).
class NoReconnectScope {
 public:
  NoReconnectScope();
  ~NoReconnectScope();
  NoReconnectScope(const NoReconnectScope&) = delete;
  NoReconnectScope& operator=(const NoReconnectScope&) = delete;
};
bool ReconnectAllowedOnThisThread();

}  // namespace nolvik
