// The typed exports behind one number, and the refusals and conversions the self-description
// shares: what NolvikReadParameter, NolvikWriteParameter and NolvikReadReading call goes the
// same path as the export itself.
#pragma once

#include <cstdint>
#include <string_view>

#include "api/guarded.h"
#include "base/catch_all.h"
#include "base/error_record.h"
#include "base/messages.h"
#include "base/text.h"
#include "library/last_error.h"
#include "protocol/codec.h"

namespace nolvik::describe {

using ReadNumber = int32_t (*)(uint16_t node, double* value);
using WriteNumber = int32_t (*)(uint16_t node, double value);

// Read(node, &value) with the value as a double; 0 after a failure.
template <typename T, auto Read>
int32_t ReadAs(uint16_t node, double* value) {
  T v{};
  int32_t result = Read(node, &v);
  *value = result == 1 ? static_cast<double>(v) : 0;
  return result;
}

// A signed parameter whose export hands over its bit pattern unsigned.
template <auto Read>
int32_t ReadSigned(uint16_t node, double* value) {
  uint32_t v = 0;
  int32_t result = Read(node, &v);
  *value = result == 1 ? static_cast<double>(static_cast<int32_t>(v)) : 0;
  return result;
}

// The caller has checked that `value` fits T.
template <typename T, auto Write>
int32_t WriteAs(uint16_t node, double value) {
  return Write(node, static_cast<T>(value));
}

// A request the library refuses without sending anything: 116, no command (as for every
// 116), and why, from a printf format of messages.h. Returns 0.
template <typename... Args>
int32_t Refuse(const char* format, Args... args) {
  // Out of memory loses the record only: the result still tells.
  CatchAll([&] { SetLastError(kErrException, "", Format(format, args...)); }, [] {});
  return 0;
}

// ConvertReply into the last-error record; a null reply is no reply. `value` is not null.
inline int32_t ConvertInto(std::string_view query, std::string_view prefix, const char* reply,
                           const ValueConversion& conversion, double* value) {
  return Guarded(0, [&] {
    ErrorRecord errors;
    if (ConvertReply(errors, query, prefix, reply ? reply : "", conversion, *value)) return 1;
    ErrorEntry e = errors.Get();
    SetLastError(e.code, e.command, e.description);
    return 0;
  });
}

}  // namespace nolvik::describe
