// Servo tuning and filter exports: the table's rows and the anti-resonance on/off pair.
#include "api/catalogue/rows.h"
#include "api/guarded.h"

extern "C" {
#include "api/catalogue/servo_tuning.def"

// The drive keeps 0 or 1; any nonzero flag switches the filter on.
int32_t WriteAntiResonanceOn(uint16_t node, int32_t on) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    return nolvik::ExecuteAndCheck(nolvik::Exchange(), node, nolvik::Format("RO%d", on ? 1 : 0));
  });
}

// Only a stored 1 means on; the output is 0 after a failed read.
int32_t ReadAntiResonanceOn(uint16_t node, int32_t* on) {
  return nolvik::Guarded(0,
                         [&]() -> int32_t { return nolvik::QuerySwitch(node, "RO", "RO=", on); });
}
}
