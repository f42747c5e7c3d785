// Digital input and output exports: the table's rows, the X/Y status forms and the
// direction write.
#include "api/catalogue/rows.h"
#include "api/guarded.h"

extern "C" {
#include "api/catalogue/digital_io.def"

// The X/Y forms change the command only; the drive answers under the plain code.
int32_t ReadInputStatus(uint16_t node, uint32_t* value, int32_t x_form) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    return nolvik::QueryInteger(nolvik::Exchange(), node, x_form ? "ISX" : "IS", "IS=", value, 2);
  });
}

int32_t ReadOutputStatus(uint16_t node, uint8_t* value, int32_t y_form) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    return nolvik::QueryByte(nolvik::Exchange(), node, y_form ? "IOY" : "IO", "IO=", value, 2);
  });
}

int32_t WriteOutputStatus(uint16_t node, uint8_t value, int32_t y_form) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    return nolvik::ExecuteAndCheck(nolvik::Exchange(), node,
                                   nolvik::Format(y_form ? "IOY%d" : "IO%d", value));
  });
}

int32_t WriteSetDirection(uint16_t node, uint8_t number, char letter) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    return nolvik::ExecuteAndCheck(nolvik::Exchange(), node,
                                   nolvik::Format("SD%d%c", number, letter));
  });
}
}
