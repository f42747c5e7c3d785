// Opening and closing the connections to every listed drive.
#pragma once

#include <cstdint>

namespace nolvik {

// The work of Open: stops the links of an earlier Open, then connects every listed drive
// in `mode` (0 UDP, else TCP); 1 when all are up.
int32_t OpenAll(int32_t mode);

// The work of Close: stops and releases every drive's link, clears every flag.
void CloseAll();

}  // namespace nolvik
