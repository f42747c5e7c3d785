// The status word ("SC") and its sixteen bit queries from status_bits.def.
#include "api/status/word_query.h"
#include "nolvik.h"

namespace {
constexpr char kCommand[] = "SC";
constexpr char kPrefix[] = "SC=";
}  // namespace

int32_t ReadStatusCode(uint16_t node, uint32_t* value) {
  return nolvik::status::ReadWord(node, kCommand, kPrefix, value);
}

#define STATUS_BIT(Name, Mask)                                         \
  int32_t Name(uint16_t node) {                                        \
    return nolvik::status::WordHasBits(node, kCommand, kPrefix, Mask); \
  }
#include "api/status/status_bits.def"
