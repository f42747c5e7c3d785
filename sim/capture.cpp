/*
 * Holds the process's capture pointer in an atomic, so setting and reading it need no lock.
 */
#include "sim/capture.h"

#include <atomic>

namespace nolvik::sim {
namespace {
std::atomic<capture::TrafficCapture*> g_capture{nullptr};
}  // namespace

void SetCapture(capture::TrafficCapture* capture) {
  g_capture.store(capture);
}

capture::TrafficCapture* Capture() {
  return g_capture.load(std::memory_order_relaxed);
}

}  // namespace nolvik::sim
