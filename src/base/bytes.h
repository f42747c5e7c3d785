// Raw bytes as they go to and come from a drive.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace nolvik {

using Bytes = std::vector<uint8_t>;
// Bytes read where they lie: a receipt copied into a fixed buffer, a frame on the stack.
using ByteView = std::span<const uint8_t>;

}  // namespace nolvik
