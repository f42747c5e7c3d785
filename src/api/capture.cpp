// The traffic capture's exports.
#include "library/capture_start.h"
#include "library/instance.h"
#include "nolvik.h"

using namespace nolvik;

// Returns SetCaptureFile's result unchanged, acting on the capture held by the shared App()
// instance.
int32_t NolvikSetTraceFile(const char* path) {
  return SetCaptureFile(App().capture, path);
}

int32_t NolvikGetTraceState(void) {
  return App().capture.State();
}
