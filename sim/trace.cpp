/*
 * Holds one process-wide recorder pointer, null until set; it is swapped and read atomically and
 * never deleted here.
 */
#include "sim/trace.h"

#include <atomic>

namespace nolvik::sim {
namespace {
std::atomic<capture::Recorder*> g_recorder{nullptr};
}  // namespace

void SetTraceRecorder(capture::Recorder* recorder) {
  g_recorder.store(recorder);
}

capture::Recorder* TraceRecorder() {
  return g_recorder.load(std::memory_order_relaxed);
}

}  // namespace nolvik::sim
