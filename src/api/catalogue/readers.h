// Catalogue readers that post-process what a typed reader delivers.
#pragma once

#include <cstdint>
#include <string_view>

namespace nolvik {

// The first and second number of a two-number setting packed into one value: the
// leading part (at most 10) and the rest, e.g. 23 -> (2, 3), 110 -> (1, 10), 10 -> (10, 0).
struct SplitPair {
  uint8_t first;
  uint8_t second;
};
SplitPair SplitTwoNumbers(uint8_t value);

// Reads an unsigned base-10 value and splits its low 8 bits; both outputs are 0 after a
// failure.
int QuerySplitPair(uint16_t node, std::string_view query, std::string_view prefix, uint8_t* first,
                   uint8_t* second);

// Reads a base-10 byte that stands for a switch: 1 only for a stored 1, so also 0 after
// a failure.
int QuerySwitch(uint16_t node, std::string_view query, std::string_view prefix, int32_t* on);

// QueryHexInteger through a temporary: the output is 0 after every failure.
int QueryHexZeroed(uint16_t node, std::string_view query, std::string_view prefix, int32_t* out);

}  // namespace nolvik
