// The simulator's capture of its own traffic (nolvik-sim --trace): the drives' side of the same
// packets the library captures. Off unless a capture is set.
#pragma once

#include <asio.hpp>

#include "capture/traffic_capture.h"

namespace nolvik::sim {

// The capture every simulated drive of the process writes to; not owned, null for none. Set
// it before the drives start and clear it after they stopped.
void SetCapture(capture::TrafficCapture* capture);
capture::TrafficCapture* Capture();

template <typename AsioEndpoint>
capture::Endpoint Captured(const AsioEndpoint& e) {
  return {e.address().is_v4() ? e.address().to_v4().to_uint() : 0, e.port()};
}

}  // namespace nolvik::sim
