// Bringing drives into the reply format the readers expect: protocol bit 2 set and bit 3
// clear, immediate values in hexadecimal.
#pragma once

#include <cstdint>

namespace nolvik {

// Number format first, then protocol; 1 when both queries were answered. Write failures
// are not examined.
int PrepareDrive(uint16_t node);

}  // namespace nolvik
