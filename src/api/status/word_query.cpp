/*
 * Queries a drive for a hexadecimal word and tests it against a mask.
 */
#include "api/status/word_query.h"

#include "library/exchange.h"

namespace nolvik::status {

int ReadWord(uint16_t node, const char* command, const char* prefix, uint32_t* word) {
  return QueryInteger(nolvik::Exchange(), node, command, prefix, word, 16);
}

int WordHasBits(uint16_t node, const char* command, const char* prefix, uint32_t mask) {
  uint32_t word = 0;
  if (!ReadWord(node, command, prefix, &word)) return 0;
  // Comparing with the mask demands all its bits: word 0x2 with mask 0x6 gives 0.
  return (word & mask) == mask ? 1 : 0;
}

}  // namespace nolvik::status
