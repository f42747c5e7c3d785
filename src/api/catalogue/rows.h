// Turns the rows of a family table (catalogue/*.def) into exported functions.
//
// A family file includes this header, then its table inside an extern "C" block:
//
//   extern "C" {
//   #include "api/catalogue/motion_profile.def"
//   }
//
// The block makes every definition a C function, so a definition whose signature differs
// from its declaration in nolvik.h is a compile error rather than a silent overload.
//
// Every row macro defines one or two exports whose body is one typed operation. A table
// includes only the row kinds it needs; the others expand to nothing there. Each table
// #undefs every row macro at its end, so a file includes this header once and one table.
#pragma once

#include <cstdint>

#include "api/catalogue/readers.h"
#include "api/guarded.h"
#include "base/text.h"
#include "library/exchange.h"
#include "nolvik.h"

// Plain pairs: Write<Name>(node, value) sends the code and the value; Read<Name>(node, out)
// sends the code and converts the text after "<code>=".

// Real value: "%.3f"; real reader.
#define REAL(Name, code)                                                       \
  int32_t Write##Name(uint16_t node, double value) {                           \
    return nolvik::Guarded(0, [&] {                                            \
      return nolvik::ExecuteAndCheck(nolvik::Exchange(), node,                 \
                                     nolvik::Format(code "%.3f", value));      \
    });                                                                        \
  }                                                                            \
  int32_t Read##Name(uint16_t node, double* value) {                           \
    return nolvik::QueryReal(nolvik::Exchange(), node, code, code "=", value); \
  }

// Signed 32-bit value: "%d"; read unsigned in base 10 (a negative value arrives as its
// two's-complement bit pattern).
#define INT32(Name, code)                                                                         \
  int32_t Write##Name(uint16_t node, int32_t value) {                                             \
    return nolvik::Guarded(0, [&] {                                                               \
      return nolvik::ExecuteAndCheck(nolvik::Exchange(), node, nolvik::Format(code "%d", value)); \
    });                                                                                           \
  }                                                                                               \
  int32_t Read##Name(uint16_t node, uint32_t* value) {                                            \
    return nolvik::QueryInteger(nolvik::Exchange(), node, code, code "=", value, 10);             \
  }

// Unsigned 8-bit value: "%d"; byte reader in `base`.
#define BYTE(Name, code, base)                                                                    \
  int32_t Write##Name(uint16_t node, uint8_t value) {                                             \
    return nolvik::Guarded(0, [&] {                                                               \
      return nolvik::ExecuteAndCheck(nolvik::Exchange(), node, nolvik::Format(code "%d", value)); \
    });                                                                                           \
  }                                                                                               \
  int32_t Read##Name(uint16_t node, uint8_t* value) {                                             \
    return nolvik::QueryByte(nolvik::Exchange(), node, code, code "=", value, base);              \
  }

// Read-only parameters: Read<Name>(node, out).

#define READ_BYTE(Name, code, base)                                                  \
  int32_t Read##Name(uint16_t node, uint8_t* value) {                                \
    return nolvik::QueryByte(nolvik::Exchange(), node, code, code "=", value, base); \
  }

#define READ_UNSIGNED(Name, code, base)                                                 \
  int32_t Read##Name(uint16_t node, uint32_t* value) {                                  \
    return nolvik::QueryInteger(nolvik::Exchange(), node, code, code "=", value, base); \
  }

#define READ_HEX_BYTE(Name, code)                                                 \
  int32_t Read##Name(uint16_t node, uint8_t* value) {                             \
    return nolvik::QueryHexByte(nolvik::Exchange(), node, code, code "=", value); \
  }

// Indexed pairs: the index follows the code in decimal, the value follows the index with
// no separator ("HV21.500"); the read takes the text after "<code><index>=".

// Real value with an index of type `Index`.
#define INDEXED_REAL(Name, code, Index)                                                    \
  int32_t Write##Name(uint16_t node, Index index, double value) {                          \
    return nolvik::Guarded(0, [&] {                                                        \
      return nolvik::ExecuteAndCheck(nolvik::Exchange(), node,                             \
                                     nolvik::Format(code "%d%.3f", index, value));         \
    });                                                                                    \
  }                                                                                        \
  int32_t Read##Name(uint16_t node, Index index, double* value) {                          \
    return nolvik::Guarded(0, [&] {                                                        \
      return nolvik::QueryReal(nolvik::Exchange(), node, nolvik::Format(code "%d", index), \
                               nolvik::Format(code "%d=", index), value);                  \
    });                                                                                    \
  }

// Signed 32-bit value with an unsigned 8-bit index; read unsigned in base 10.
#define INDEXED_INT32(Name, code)                                                             \
  int32_t Write##Name(uint16_t node, uint8_t index, int32_t value) {                          \
    return nolvik::Guarded(0, [&] {                                                           \
      return nolvik::ExecuteAndCheck(nolvik::Exchange(), node,                                \
                                     nolvik::Format(code "%d%d", index, value));              \
    });                                                                                       \
  }                                                                                           \
  int32_t Read##Name(uint16_t node, uint8_t index, uint32_t* value) {                         \
    return nolvik::Guarded(0, [&] {                                                           \
      return nolvik::QueryInteger(nolvik::Exchange(), node, nolvik::Format(code "%d", index), \
                                  nolvik::Format(code "%d=", index), value, 10);              \
    });                                                                                       \
  }

// Unsigned 8-bit value with an unsigned 8-bit index; byte reader in `base`.
#define INDEXED_BYTE(Name, code, base)                                                     \
  int32_t Write##Name(uint16_t node, uint8_t index, uint8_t value) {                       \
    return nolvik::Guarded(0, [&] {                                                        \
      return nolvik::ExecuteAndCheck(nolvik::Exchange(), node,                             \
                                     nolvik::Format(code "%d%d", index, value));           \
    });                                                                                    \
  }                                                                                        \
  int32_t Read##Name(uint16_t node, uint8_t index, uint8_t* value) {                       \
    return nolvik::Guarded(0, [&] {                                                        \
      return nolvik::QueryByte(nolvik::Exchange(), node, nolvik::Format(code "%d", index), \
                               nolvik::Format(code "%d=", index), value, base);            \
    });                                                                                    \
  }

// Two-number pairs: the write sends both numbers run together ("AI23"); the read sends
// the plain query and splits the number it gets back into two.

#define DUAL_IO_READ(Name, code)                                                         \
  int32_t Read##Name(uint16_t node, uint8_t* first, uint8_t* second) {                   \
    return nolvik::Guarded(                                                              \
        0, [&] { return nolvik::QuerySplitPair(node, code, code "=", first, second); }); \
  }

// Drives with configurable inputs and outputs take the pair "MO<output><value>", the same
// command as the numbered form: one function under both names.
#define DUAL_IO_ALIAS(Name, code, Other)                            \
  DUAL_IO_READ(Name, code)                                          \
  int32_t Write##Name(uint16_t node, uint8_t first, uint8_t second) \
      __attribute__((alias("Write" #Other)));

#define DUAL_IO(Name, code)                                                       \
  int32_t Write##Name(uint16_t node, uint8_t first, uint8_t second) {             \
    return nolvik::Guarded(0, [&] {                                               \
      return nolvik::ExecuteAndCheck(nolvik::Exchange(), node,                    \
                                     nolvik::Format(code "%d%d", first, second)); \
    });                                                                           \
  }                                                                               \
  DUAL_IO_READ(Name, code)

// Immediate readings: base-16 counters and 16-bit readings scaled by a fixed factor.

// Scaled by `factor`; the output keeps its content after a failure.
#define SCALED(Name, code, factor, reading, unit)                                        \
  int32_t Read##Name(uint16_t node, double* value) {                                     \
    return nolvik::QueryScaled(nolvik::Exchange(), node, code, code "=", value, factor); \
  }

// As SCALED with a channel after the code; the value still follows the plain "<code>=".
#define SCALED_CHANNEL(Name, code, factor)                                                     \
  int32_t Read##Name(uint16_t node, int32_t channel, double* value) {                          \
    return nolvik::Guarded(0, [&] {                                                            \
      return nolvik::QueryScaled(nolvik::Exchange(), node, nolvik::Format(code "%d", channel), \
                                 code "=", value, factor);                                     \
    });                                                                                        \
  }

// As SCALED with a fixed query; these readings take an 8-bit node ID.
#define SCALED_QUERY(Name, query, code, factor, reading, unit)                            \
  int32_t Read##Name(uint8_t node, double* value) {                                       \
    return nolvik::QueryScaled(nolvik::Exchange(), node, query, code "=", value, factor); \
  }

// Signed 32-bit counter; not written when the connection check fails, else 0 on failure.
#define HEX(Name, code, reading)                                                     \
  int32_t Read##Name(uint16_t node, int32_t* value) {                                \
    return nolvik::QueryHexInteger(nolvik::Exchange(), node, code, code "=", value); \
  }

// Signed 32-bit counter read through a temporary: 0 after every failure.
#define HEX_ZEROED(Name, code, reading)                                                          \
  int32_t Read##Name(uint16_t node, int32_t* value) {                                            \
    return nolvik::Guarded(0,                                                                    \
                           [&] { return nolvik::QueryHexZeroed(node, code, code "=", value); }); \
  }
