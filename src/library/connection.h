// Opening and closing the connections to every listed drive.
#pragma once

namespace nolvik {

// The work of Close: stops and releases every drive's link, clears every flag.
void CloseAll();

}  // namespace nolvik
