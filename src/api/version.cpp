// NolvikGetVersion: the version the library was built as, from the header's macros.
#include "nolvik.h"

#define NOLVIK_STRINGIFY(x) #x
#define NOLVIK_VERSION_TEXT(major, minor, patch) \
  NOLVIK_STRINGIFY(major) "." NOLVIK_STRINGIFY(minor) "." NOLVIK_STRINGIFY(patch)

const char* NolvikGetVersion(void) {
  return NOLVIK_VERSION_TEXT(NOLVIK_VERSION_MAJOR, NOLVIK_VERSION_MINOR, NOLVIK_VERSION_PATCH);
}
