// The motion and program-flow exports whose arguments fit no row of wrappers.def.
#include "api/guarded.h"
#include "base/text.h"
#include "library/exchange.h"
#include "nolvik.h"

using nolvik::ExecuteAndCheck;
using nolvik::Format;

int32_t WriteFindHome(uint16_t node, int32_t value) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    return ExecuteAndCheck(nolvik::Exchange(), node, Format("FH%d", value));
  });
}

// Inputs print as numbers and conditions as single characters: 1, 'L', 2, 'H' gives FD1L2H.
int32_t WriteFeedtoDoubleSensor(uint16_t node, uint8_t input1, char condition1, uint8_t input2,
                                char condition2) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    return ExecuteAndCheck(nolvik::Exchange(), node,
                           Format("FD%d%c%d%c", input1, condition1, input2, condition2));
  });
}

// Two decimals go out and the rest is rounded away: 0.256 is sent as WT0.26, and 0.004 as WT0.00.
int32_t WriteWaitTime(uint16_t node, double wait_time) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    return ExecuteAndCheck(nolvik::Exchange(), node, Format("WT%.2f", wait_time));
  });
}

int32_t WriteTestRegister(uint16_t node, char name, int32_t value) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    return ExecuteAndCheck(nolvik::Exchange(), node, Format("TR%c%d", name, value));
  });
}

int32_t WriteRegisterLoad(uint16_t node, char name, int32_t value, int32_t flag) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    // Any nonzero flag picks RL, zero picks RX: name 'A' with value 5 gives RLA5 or RXA5.
    return ExecuteAndCheck(nolvik::Exchange(), node,
                           Format(flag ? "RL%c%d" : "RX%c%d", name, value));
  });
}

int32_t ReadRegisterLoad(uint16_t node, char name, uint32_t* value, int32_t flag) {
  return nolvik::Guarded(0, [&]() -> int32_t {
    // The flag picks the letter as in WriteRegisterLoad. The register name is part of the reply
    // prefix too: for 'A' and a nonzero flag the query is RLA and the prefix passed along is RLA=.
    const char code = flag ? 'L' : 'X';
    return nolvik::QueryInteger(nolvik::Exchange(), node, Format("R%c%c", code, name),
                                Format("R%c%c=", code, name), value, 10);
  });
}
