/*
 * Each function formats its arguments into one text command, range-checking nothing, and returns
 * the result of ExecuteAndCheck for that node unchanged.
 */
#include "motion/profile_writes.h"

#include "frame/text.h"
#include "transport/typed_access.h"

namespace nolvik::motion {

int WriteDistance(uint16_t node, int32_t distance) {
  return ExecuteAndCheck(node, Format("DI%d", distance));
}

int WriteChangeDistance(uint16_t node, int32_t distance) {
  return ExecuteAndCheck(node, Format("DC%d", distance));
}

// Rounds to three decimals, so 0.0004 goes out as VC0.000.
int WriteVelocityChange(uint16_t node, double velocity) {
  return ExecuteAndCheck(node, Format("VC%.3f", velocity));
}

// Index and value are joined without a separator: index 1 and value 2.5 give HV12.500.
int WriteHomingVelocity(uint16_t node, int32_t index, double value) {
  return ExecuteAndCheck(node, Format("HV%d%.3f", index, value));
}

int WriteHomingAcceleration(uint16_t node, int32_t index, double value) {
  return ExecuteAndCheck(node, Format("HA%d%.3f", index, value));
}

int WriteHomingDeceleration(uint16_t node, int32_t index, double value) {
  return ExecuteAndCheck(node, Format("HL%d%.3f", index, value));
}

}  // namespace nolvik::motion
