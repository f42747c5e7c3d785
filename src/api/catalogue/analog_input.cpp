// Analog input exports: the table's rows and the zeroing command.
#include "api/catalogue/rows.h"
#include "api/guarded.h"

extern "C" {
#include "api/catalogue/analog_input.def"

// A bare command: a node that is not connected fails at once, without an attempt.
int32_t WriteAnalogZero(uint16_t node) {
  return nolvik::Guarded(
      0, [&]() -> int32_t { return nolvik::ExecuteGuarded(nolvik::Exchange(), node, "AZ"); });
}
}
