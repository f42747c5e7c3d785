// The alarm words ("AL" and "AL<channel>", always answered after "AL=") and their bit
// queries from alarm_bits.def.
#include "api/guarded.h"
#include "api/status/word_query.h"
#include "api/status/words.h"
#include "base/text.h"
#include "nolvik.h"

using nolvik::status::kAlarmCommand;
using nolvik::status::kAlarmPrefix;

// The answer is read as hexadecimal, so "AL=10" stores 16.
int32_t ReadAlarmCode(uint16_t node, uint32_t* value) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    return nolvik::status::ReadWord(node, kAlarmCommand, kAlarmPrefix, value);
  });
}

// Channel 1 sends "AL1", and channel 0 sends "AL0", not the plain "AL". The formatted string is a
// temporary that lives until ReadWord returns, which keeps the c_str() pointer valid.
int32_t ReadAlarmCodeWithChannel(uint16_t node, uint8_t channel, uint32_t* value) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    return nolvik::status::ReadWord(node, nolvik::Format("%s%d", kAlarmCommand, channel).c_str(),
                                    kAlarmPrefix, value);
  });
}

// Command is a parameter because a bit may belong to the main word or to a channel's word. The
// expansion leaves name and text unused.
#define ALARM_BIT(Name, Command, Mask, name, text)                                          \
  int32_t Name(uint16_t node) {                                                             \
    return nolvik::Guarded(                                                                 \
        0, [&] { return nolvik::status::WordHasBits(node, Command, kAlarmPrefix, Mask); }); \
  }
#include "api/status/alarm_bits.def"
