#include "library/capture_start.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/catch_all.h"
#include "base/messages.h"
#include "base/text.h"
#include "library/last_error.h"

namespace nolvik {

void StartCaptureFromEnvironment(capture::TrafficCapture& traffic) {
  // secure_getenv: a set-user-ID host never lets its caller pick a file to write.
  const char* path = secure_getenv("NOLVIK_TRACE");
  if (path == nullptr || *path == '\0') return;
  // Out of memory at load: no capture.
  CatchAll([&] { traffic.Start(capture::ExpandProcessId(path, getpid())); }, [] {});
}

int32_t SetCaptureFile(capture::TrafficCapture& traffic, const char* path) {
  if (path == nullptr || *path == '\0') {
    traffic.Stop();
    return 1;
  }
  int error = CatchAll([&] { return traffic.Start(capture::ExpandProcessId(path, getpid())); },
                       [] { return ENOMEM; });
  if (error == 0) return 1;
  // Out of memory: the failure shows in the result alone.
  CatchAll([&] { SetLastError(kErrException, "", Format(msg::kCaptureOpenFailed, error)); }, [] {});
  return 0;
}

}  // namespace nolvik
