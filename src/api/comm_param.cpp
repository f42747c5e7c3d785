// Preparing the drives' reply format.
#include "library/prepare.h"
#include "nolvik.h"

int32_t SetCommParam(int32_t save) {
  try {
    return nolvik::PrepareAll(save);
  } catch (...) {
    // Only an allocation can throw here; the engine has recorded nothing for it.
    return 0;
  }
}
