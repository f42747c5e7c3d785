#include "drives/reconnect.h"

namespace nolvik {

// Not wired yet: a dropped drive stays down until the next Open.
int ReconnectDrive(uint16_t) {
  return 0;
}

}  // namespace nolvik
