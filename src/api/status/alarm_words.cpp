// The alarm words ("AL" and "AL<channel>", always answered after "AL=") and their bit
// queries from alarm_bits.def.
#include "api/status/word_query.h"
#include "base/text.h"
#include "nolvik.h"

namespace {
constexpr char kPrefix[] = "AL=";
}  // namespace

int32_t ReadAlarmCode(uint16_t node, uint32_t* value) {
  return nolvik::status::ReadWord(node, "AL", kPrefix, value);
}

int32_t ReadAlarmCodeWithChannel(uint16_t node, uint8_t channel, uint32_t* value) {
  return nolvik::status::ReadWord(node, nolvik::Format("AL%d", channel).c_str(), kPrefix, value);
}

#define ALARM_BIT(Name, Command, Mask)                                \
  int32_t Name(uint16_t node) {                                       \
    return nolvik::status::WordHasBits(node, Command, kPrefix, Mask); \
  }
#include "api/status/alarm_bits.def"
