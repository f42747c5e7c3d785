// The motion-profile writes the composites send between their own commands. They send
// what the catalogue's WriteDistanceOrPosition, WriteChangeDistance, WriteVelocityChange
// and WriteHoming* exports send, through the same acknowledged write.
#pragma once

#include <cstdint>

namespace nolvik::motion {

int WriteDistance(uint16_t node, int32_t distance);                       // "DI%d"
int WriteChangeDistance(uint16_t node, int32_t distance);                 // "DC%d"
int WriteVelocityChange(uint16_t node, double velocity);                  // "VC%.3f"
int WriteHomingVelocity(uint16_t node, int32_t index, double value);      // "HV%d%.3f"
int WriteHomingAcceleration(uint16_t node, int32_t index, double value);  // "HA%d%.3f"
int WriteHomingDeceleration(uint16_t node, int32_t index, double value);  // "HL%d%.3f"

}  // namespace nolvik::motion
