// TCP auto-reconnect of a dropped drive, run by the node check under the reconnect lock.
#pragma once

#include <cstdint>

namespace nolvik {

// Stops, restarts and reconnects the node's TCP agent (see NoReconnectScope in exchange/host.h),
// then prepares the drive's reply format; 1 when the drive is back.
int ReconnectDrive(uint16_t node);

}  // namespace nolvik
