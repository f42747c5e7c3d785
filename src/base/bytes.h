// Raw bytes as they go to and come from a drive.
#pragma once

#include <cstdint>
#include <vector>

namespace nolvik {

using Bytes = std::vector<uint8_t>;

}  // namespace nolvik
