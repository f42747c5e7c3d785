// The status word ("SC") and its sixteen bit queries from status_bits.def.
#include "api/guarded.h"
#include "api/status/word_query.h"
#include "api/status/words.h"
#include "nolvik.h"

using nolvik::status::kStatusCommand;
using nolvik::status::kStatusPrefix;

// Reads the whole word in one query. Use it to compare several bits of the same moment.
int32_t ReadStatusCode(uint16_t node, uint32_t* value) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    return nolvik::status::ReadWord(node, kStatusCommand, kStatusPrefix, value);
  });
}

// Each generated function sends its own query, so two calls in a row may test different words. The
// name and text arguments are not used in this expansion.
#define STATUS_BIT(Name, Mask, name, text)                                           \
  int32_t Name(uint16_t node) {                                                      \
    return nolvik::Guarded(0, [&] {                                                  \
      return nolvik::status::WordHasBits(node, kStatusCommand, kStatusPrefix, Mask); \
    });                                                                              \
  }
#include "api/status/status_bits.def"
