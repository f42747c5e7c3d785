// Immediate readings: the table's rows and the two velocity readings.
#include "api/catalogue/rows.h"

namespace {
constexpr double kVelocityFactor = 1.0 / 60;
}  // namespace

extern "C" {
#include "api/catalogue/immediate.def"

// Both velocities answer under "IV=", and both take an 8-bit node ID.
int32_t ReadImmediateActualVelocity(uint8_t node, double* value) {
  return nolvik::QueryScaled(node, "IV0", "IV=", value, kVelocityFactor);
}

int32_t ReadImmediateTargetVelocity(uint8_t node, double* value) {
  return nolvik::QueryScaled(node, "IV1", "IV=", value, kVelocityFactor);
}
}
