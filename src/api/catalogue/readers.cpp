/*
 * Wraps the typed queries for settings that need reshaping. Each reader rejects null outputs
 * before querying, reads into a zeroed local, then writes the outputs whatever the result, so
 * callers must check the return value to tell a failure from a real 0.
 */
#include "api/catalogue/readers.h"

#include "library/exchange.h"

namespace nolvik {

// For 110, lead goes 110, 11, 1 while scale reaches 100, leaving 110 - 100 = 10 as the second
// number.
SplitPair SplitTwoNumbers(uint8_t value) {
  unsigned lead = value;
  unsigned scale = 1;
  // 10 itself is a first number of its own: "10" is (10, 0), not (1, 0).
  while (lead > 10) {
    lead /= 10;
    scale *= 10;
  }
  return {static_cast<uint8_t>(lead), static_cast<uint8_t>(value - scale * lead)};
}

int QuerySplitPair(uint16_t node, std::string_view query, std::string_view prefix, uint8_t* first,
                   uint8_t* second) {
  if (!first || !second) return 0;
  uint32_t value = 0;
  int result = QueryInteger(nolvik::Exchange(), node, query, prefix, &value, 10);
  // The cast drops everything above the low 8 bits: 300 becomes 44 and splits into (4, 4).
  SplitPair pair = SplitTwoNumbers(static_cast<uint8_t>(value));
  *first = pair.first;
  *second = pair.second;
  return result;
}

int QuerySwitch(uint16_t node, std::string_view query, std::string_view prefix, int32_t* on) {
  if (!on) return 0;
  uint8_t value = 0;
  int result = QueryByte(nolvik::Exchange(), node, query, prefix, &value, 10);
  *on = value == 1 ? 1 : 0;
  return result;
}

int QueryHexZeroed(uint16_t node, std::string_view query, std::string_view prefix, int32_t* out) {
  if (!out) return 0;
  int32_t value = 0;
  int result = QueryHexInteger(nolvik::Exchange(), node, query, prefix, &value);
  *out = value;
  return result;
}

}  // namespace nolvik
