// Opening and closing the connections.
#include "library/connection.h"
#include "nolvik.h"

int32_t Open(int32_t mode) {
  return nolvik::OpenAll(mode);
}

int32_t Close(void) {
  nolvik::CloseAll();
  return 1;
}
