#include "library/trace.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/messages.h"
#include "base/text.h"
#include "library/last_error.h"

namespace nolvik {

void StartTraceFromEnvironment(capture::Recorder& trace) {
  // secure_getenv: a set-user-ID host never lets its caller pick a file to write.
  const char* path = secure_getenv("NOLVIK_TRACE");
  if (path == nullptr || *path == '\0') return;
  try {
    trace.Start(capture::ExpandProcessId(path, getpid()));
  } catch (...) {
    // Out of memory at load: no capture.
  }
}

int32_t SetTraceFile(capture::Recorder& trace, const char* path) {
  if (path == nullptr || *path == '\0') {
    trace.Stop();
    return 1;
  }
  int error;
  try {
    error = trace.Start(capture::ExpandProcessId(path, getpid()));
  } catch (...) {
    error = ENOMEM;
  }
  if (error == 0) return 1;
  try {
    SetLastError(kErrException, "", Format(msg::kTraceOpenFailed, error));
  } catch (...) {
    // Out of memory: the failure shows in the result alone.
  }
  return 0;
}

}  // namespace nolvik
