// Typed parameter access (exchange/command.cpp): the operations every parameter, motion and
// status export is built on. Each turns the node into its drive once, runs its attempts on
// that drive, and returns 1 on success and 0 on failure with the cause recorded. The number
// readers (QueryInteger to QueryScaled) are also their export's edge: what their own work
// throws (out of memory) is recorded as 116, as api/guarded.h records it for the others.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "drive/drive.h"
#include "exchange/context.h"
#include "protocol/codec.h"

namespace nolvik {

// Framed attempts up to the retry count, with pauses of 1, 2, ... ms between them; the
// reply must hold `expected`.
int ExecuteWithRetry(ExchangeContext& cx, uint16_t node, std::string_view command,
                     std::string_view expected, std::string& reply);
// One raw attempt; `receipt` gets the receipt the attempt judged.
int ExecuteRaw(ExchangeContext& cx, uint16_t node, const RawRequest& request, Receipt& receipt);

// Executes `command` with retries; the reply must hold `expected`.
int ExecuteAndCheck(ExchangeContext& cx, uint16_t node, std::string_view command,
                    std::string_view expected = "%");
// As ExecuteAndCheck with "%", but a node that is not connected fails at once.
int ExecuteGuarded(ExchangeContext& cx, uint16_t node, std::string_view command);

// Executes `query` and stores the text after `prefix` (up to a "{") in `value`.
int QueryValue(ExchangeContext& cx, uint16_t node, std::string_view query, std::string_view prefix,
               std::string& value);
// Unsigned conversion in `base`; the output is 0 after a failure.
int QueryInteger(ExchangeContext& cx, uint16_t node, std::string_view query,
                 std::string_view prefix, uint32_t* out, int base);
// As QueryInteger, keeping the low 8 bits.
int QueryByte(ExchangeContext& cx, uint16_t node, std::string_view query, std::string_view prefix,
              uint8_t* out, int base);
// Base 16, the 32-bit pattern taken as signed.
int QueryHexInteger(ExchangeContext& cx, uint16_t node, std::string_view query,
                    std::string_view prefix, int32_t* out);
// As QueryHexInteger through a temporary, keeping the low 8 bits; 0 after a failure.
int QueryHexByte(ExchangeContext& cx, uint16_t node, std::string_view query,
                 std::string_view prefix, uint8_t* out);
// Real conversion; the output keeps its content after a failure.
int QueryReal(ExchangeContext& cx, uint16_t node, std::string_view query, std::string_view prefix,
              double* out);
// A 16-bit two's-complement hex reading times `factor`; the output keeps its content
// after a failure.
int QueryScaled(ExchangeContext& cx, uint16_t node, std::string_view query, std::string_view prefix,
                double* out, double factor);

}  // namespace nolvik
