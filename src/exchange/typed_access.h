// Typed parameter access: the operations every parameter, motion and status export is
// built on. Each returns 1 on success and 0 on failure with the cause recorded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nolvik {

// Executes `command` with retries; the reply must hold `expected`.
int ExecuteAndCheck(uint16_t node, std::string_view command, std::string_view expected = "%");
// As ExecuteAndCheck with "%", but a node that is not connected fails at once.
int ExecuteGuarded(uint16_t node, std::string_view command);

// Executes `query` and stores the text after `prefix` (up to a "{") in `value`.
int QueryValue(uint16_t node, std::string_view query, std::string_view prefix, std::string& value);
// Unsigned conversion in `base`; the output is 0 after a failure.
int QueryInteger(uint16_t node, std::string_view query, std::string_view prefix, uint32_t* out,
                 int base);
// As QueryInteger, keeping the low 8 bits.
int QueryByte(uint16_t node, std::string_view query, std::string_view prefix, uint8_t* out,
              int base);
// Base 16, the 32-bit pattern taken as signed.
int QueryHexInteger(uint16_t node, std::string_view query, std::string_view prefix, int32_t* out);
// As QueryHexInteger through a temporary, keeping the low 8 bits; 0 after a failure.
int QueryHexByte(uint16_t node, std::string_view query, std::string_view prefix, uint8_t* out);
// Real conversion; the output keeps its content after a failure.
int QueryReal(uint16_t node, std::string_view query, std::string_view prefix, double* out);
// A 16-bit two's-complement hex reading times `factor`; the output keeps its content
// after a failure.
int QueryScaled(uint16_t node, std::string_view query, std::string_view prefix, double* out,
                double factor);

}  // namespace nolvik
