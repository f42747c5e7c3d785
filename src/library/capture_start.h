// The traffic capture's start from the environment and its file, for the exports.
#pragma once

#include <cstdint>

#include "capture/traffic_capture.h"

namespace nolvik {

// NOLVIK_TRACE=path at load: a path that cannot be opened records nothing and leaves the
// capture off.
void StartCaptureFromEnvironment(capture::TrafficCapture& traffic);
// Stops the capture and, for a path that is neither null nor empty, starts it into that
// file. 1, or 0 with 116 in the last-error record.
int32_t SetCaptureFile(capture::TrafficCapture& traffic, const char* path);

}  // namespace nolvik
