// Bringing drives into the reply format the readers expect: protocol bit 2 set and bit 3
// clear, immediate values in hexadecimal.
#pragma once

#include <cstdint>

namespace nolvik {

// The protocol word a drive should have: bit 2 set and bit 3 clear, the bits the readers
// do not depend on kept (0x1F3); a word already fit for them as it is.
constexpr uint32_t WantedProtocol(uint32_t word) {
  return (word & 0x4) && !(word & 0x8) ? word : (word & 0x1F3) | 0x4;
}

// Number format first, then protocol; 1 when both queries were answered. Write failures
// are not examined.
int PrepareDrive(uint16_t node);

// The steps of SetCommParam for one drive: protocol first, then number format; 1 when both
// queries were answered.
int PrepareOneDrive(uint16_t node);

// The work of SetCommParam: prepares every listed drive, then with `save` nonzero stores
// the parameters in each; 1 when every drive answered.
int PrepareAll(int32_t save);

}  // namespace nolvik
