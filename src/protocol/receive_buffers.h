// A drive's receipt as stream chunks build it up: the latest frame whole, stray bytes and
// earlier frames dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"

namespace nolvik {

// A stream chunk continues an unfinished frame in `buffer` or starts a new one; the buffer
// keeps the latest frame whole.
void StoreChunk(Bytes& buffer, const uint8_t* data, size_t length);

}  // namespace nolvik
