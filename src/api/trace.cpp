// The traffic capture's exports.
#include "library/trace.h"

#include "library/instance.h"
#include "nolvik.h"

using namespace nolvik;

// The path is passed on as given, and the result is SetTraceFile's own.
int32_t NolvikSetTraceFile(const char* path) {
  return SetTraceFile(App().trace, path);
}

int32_t NolvikGetTraceState(void) {
  return App().trace.State();
}
