// Preparing the drives' reply format: all of them, or one.
#include "base/catch_all.h"
#include "library/prepare.h"
#include "nolvik.h"

int32_t SetCommParam(int32_t save) {
  // Only an allocation can throw here; the engine has recorded nothing for it.
  return nolvik::CatchAll([&] { return nolvik::PrepareAll(save); }, [] { return 0; });
}

int32_t NolvikPrepareDrive(uint16_t node) {
  return nolvik::CatchAll([&] { return nolvik::PrepareOneDrive(node); }, [] { return 0; });
}
