// Bringing drives into the reply format the readers expect: protocol bit 2 set and bit 3
// clear, immediate values in hexadecimal.
#pragma once

#include <cstdint>

namespace nolvik {

// Number format first, then protocol; 1 when both queries were answered. Write failures
// are not examined.
int PrepareDrive(uint16_t node);

// The work of SetCommParam: prepares every listed drive, then with `save` nonzero stores
// the parameters in each; 1 when every drive answered.
int PrepareAll(int32_t save);

}  // namespace nolvik
