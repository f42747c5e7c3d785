// TCP auto-reconnect of a dropped drive, run by the node check under the reconnect lock.
#pragma once

#include <cstdint>

namespace nolvik {

// Stops, restarts and reconnects the node's TCP agent, then prepares the drive's reply
// format; 1 when the drive is back.
int ReconnectDrive(uint16_t node);

// True while the calling thread runs ReconnectDrive; its node checks then answer from the
// flag alone.
bool ReconnectRunningOnThisThread();

}  // namespace nolvik
