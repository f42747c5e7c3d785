// TCP auto-reconnect of a dropped drive, run by the node check under the reconnect lock.
#pragma once

#include <cstdint>

namespace nolvik {

class Drive;

// Stops, restarts and reconnects the drive's TCP agent (see NoReconnectScope in
// exchange/context.h), then prepares the drive's reply format; 1 when the drive is back.
int ReconnectDrive(Drive& drive);

}  // namespace nolvik
