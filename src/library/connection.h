// Opening and closing the connections to every listed drive.
#pragma once

#include <cstdint>

namespace nolvik {

// The ports a drive listens on.
inline constexpr uint16_t kUdpRemotePort = 7775;
inline constexpr uint16_t kTcpRemotePort = 7776;

// The work of Close: stops and releases every kit object, clears every flag.
void CloseAll();

}  // namespace nolvik
