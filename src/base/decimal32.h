// Decimal text to 32-bit numbers with the C library's rules (leading white space, an
// optional sign, saturation on overflow, 0 when no digit follows), fixed at 32 bits
// whatever the width of long is.
#pragma once

#include <cstdint>
#include <string_view>

namespace nolvik {

// Like strtoul in base 10 with a 32-bit unsigned long: "-1" gives 0xFFFFFFFF.
uint32_t ParseUnsigned32(std::string_view text);

// Like strtol in base 10 with a 32-bit long.
int32_t ParseSigned32(std::string_view text);

}  // namespace nolvik
