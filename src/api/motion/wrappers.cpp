// The single-command motion and program-flow exports generated from wrappers.def.
// Number arguments arrive as 8-bit values, so "%d" always writes 0 to 255.
#include "api/guarded.h"
#include "base/text.h"
#include "library/exchange.h"
#include "nolvik.h"

using nolvik::ExecuteAndCheck;
using nolvik::ExecuteGuarded;
using nolvik::Format;

// Path names the function that sends Text, so a row in wrappers.def can pick ExecuteAndCheck or
// ExecuteGuarded without a qualifier thanks to the using declarations above. The text goes out
// exactly as the row gives it, with no formatting step.
#define MOTION_COMMAND(Name, Text, Path)                                             \
  int32_t Name(uint16_t node) {                                                      \
    return nolvik::Guarded(0, [&] { return Path(nolvik::Exchange(), node, Text); }); \
  }

// Any nonzero flag selects OnText, not just 1. Both texts are complete commands, so nothing is
// appended to either.
#define MOTION_FLAG_COMMAND(Name, OnText, OffText, Path)                             \
  int32_t Name(uint16_t node, int32_t flag) {                                        \
    return nolvik::Guarded(                                                          \
        0, [&] { return Path(nolvik::Exchange(), node, flag ? OnText : OffText); }); \
  }

// Code and Letter must be string literals, because the compiler joins them with the format text
// beside them. With Code "AB", Letter "Y", number 3 and condition 'F', a nonzero flag sends
// "ABY3F" and a zero flag sends "AB3F".
#define MOTION_IO_COMMAND(Name, Code, Letter)                                                     \
  int32_t Name(uint16_t node, uint8_t number, char condition, int32_t flag) {                     \
    return nolvik::Guarded(0, [&] {                                                               \
      return ExecuteAndCheck(nolvik::Exchange(), node,                                            \
                             Format(flag ? Code Letter "%d%c" : Code "%d%c", number, condition)); \
    });                                                                                           \
  }

// The level letter is fixed to Y here and no condition follows the number. With Code "AB" and
// number 2, a nonzero flag sends "ABY2" and a zero flag sends "AB2".
#define MOTION_OUTPUT_LEVEL(Name, Code)                                      \
  int32_t Name(uint16_t node, uint8_t number, int32_t flag) {                \
    return nolvik::Guarded(0, [&] {                                          \
      return ExecuteAndCheck(nolvik::Exchange(), node,                       \
                             Format(flag ? Code "Y%d" : Code "%d", number)); \
    });                                                                      \
  }

// Number and condition count only as a pair: if either pointer is null, the bare Code is sent and
// flag has no effect. The null test must stay ahead of the second lambda, which dereferences both.
// With Code "AB", number 3 and condition 'L', the command is "ABX3L" for a nonzero flag and "AB3L"
// for zero.
#define MOTION_OPTIONAL_IO_COMMAND(Name, Code)                                                    \
  int32_t Name(uint16_t node, const uint8_t* number, const char* condition, int32_t flag) {       \
    if (!number || !condition)                                                                    \
      return nolvik::Guarded(0, [&] { return ExecuteAndCheck(nolvik::Exchange(), node, Code); }); \
    return nolvik::Guarded(0, [&] {                                                               \
      return ExecuteAndCheck(nolvik::Exchange(), node,                                            \
                             Format(flag ? Code "X%d%c" : Code "%d%c", *number, *condition));     \
    });                                                                                           \
  }

// Null and zero are different requests: with Code "AB", a null pointer sends "AB", while a pointer
// to 0 sends "AB0". The value is signed, so -500 sends "AB-500".
#define MOTION_OPTIONAL_VALUE_COMMAND(Name, Code)                                                 \
  int32_t Name(uint16_t node, const int32_t* value) {                                             \
    if (!value)                                                                                   \
      return nolvik::Guarded(0, [&] { return ExecuteAndCheck(nolvik::Exchange(), node, Code); }); \
    return nolvik::Guarded(                                                                       \
        0, [&] { return ExecuteAndCheck(nolvik::Exchange(), node, Format(Code "%d", *value)); }); \
  }

// The number is written without padding, so Code "AB" gives "AB5" for 5 and "AB12" for 12.
#define MOTION_NUMBER_COMMAND(Name, Code)                                                         \
  int32_t Name(uint16_t node, uint8_t number) {                                                   \
    return nolvik::Guarded(                                                                       \
        0, [&] { return ExecuteAndCheck(nolvik::Exchange(), node, Format(Code "%d", number)); }); \
  }

// The argument is written as a character, not as a number: with Code "AB", 'Q' sends "ABQ", and a
// digit has to be passed as '8' rather than 8.
#define MOTION_CHAR_COMMAND(Name, Code)                                                         \
  int32_t Name(uint16_t node, char name) {                                                      \
    return nolvik::Guarded(                                                                     \
        0, [&] { return ExecuteAndCheck(nolvik::Exchange(), node, Format(Code "%c", name)); }); \
  }

// The two characters follow Code in argument order with no separator, so swapping them sends a
// different command: "AB" with 'C' and 'D' gives "ABCD".
#define MOTION_CHAR_PAIR_COMMAND(Name, Code)                                                \
  int32_t Name(uint16_t node, char first, char second) {                                    \
    return nolvik::Guarded(0, [&] {                                                         \
      return ExecuteAndCheck(nolvik::Exchange(), node, Format(Code "%c%c", first, second)); \
    });                                                                                     \
  }

// The character comes before the number, with nothing between them: "AB" with 'C' and 7 gives
// "ABC7".
#define MOTION_CHAR_NUMBER_COMMAND(Name, Code)                                             \
  int32_t Name(uint16_t node, char name, uint8_t number) {                                 \
    return nolvik::Guarded(0, [&] {                                                        \
      return ExecuteAndCheck(nolvik::Exchange(), node, Format(Code "%c%d", name, number)); \
    });                                                                                    \
  }

#include "api/motion/wrappers.def"
