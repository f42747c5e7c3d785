// The connection check and the TCP auto-reconnect of a dropped drive.
#pragma once

#include <cstdint>

namespace nolvik {

class Drive;

// Stops, restarts and reconnects the drive's TCP agent (see NoReconnectScope in
// exchange/context.h), then prepares the drive's reply format; 1 when the drive is back.
int ReconnectDrive(Drive& drive);

// The connection check's slow path, for a dropped drive of an armed Open with auto-reconnect
// on (InstanceDrives::Check looks first): may reconnect a TCP drive, under the reconnect
// locks. Returns its flag.
int CheckConnection(Drive& drive);

}  // namespace nolvik
