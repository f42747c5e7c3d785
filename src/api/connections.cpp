// Opening and closing the connections.
#include "api/guarded.h"
#include "library/connection.h"
#include "nolvik.h"

int32_t Open(int32_t mode) {
  return nolvik::Guarded(0, [&]() -> int32_t { return nolvik::OpenAll(mode); });
}

int32_t Close(void) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    nolvik::CloseAll();
    // CloseAll's own outcome is not looked at: 0 comes back only when an exception reached
    // Guarded.
    return 1;
  });
}
