/*
 * Cuts the value out of a reply text and scales 16-bit hex readings.
 */
#include "protocol/value_text.h"

#include <cstdint>

#include "base/messages.h"
#include "base/text.h"

namespace nolvik {

int ValueOfReply(ErrorRecord& errors, std::string_view query, std::string_view prefix,
                 const std::string& reply, std::string& value) {
  size_t at = reply.find(prefix);
  if (at == std::string::npos) {
    errors.Set(kErrIncorrectResponse, query, reply);
    return 0;
  }
  size_t from = at + prefix.size();
  // Searching from behind the prefix means a brace inside the prefix cuts nothing.
  size_t brace = reply.find('{', from);
  value.assign(reply, from, brace == std::string::npos ? std::string::npos : brace - from);
  return 1;
}

double ScaledReading(std::string_view value, double factor) {
  int32_t v = static_cast<int32_t>(ParseUnsigned(value, 16));
  // Values above 32767 have the sign bit set: FFFE reads as 65534 and becomes -2.
  if (v > 32767) v -= 65536;
  return static_cast<double>(v) * factor;
}

}  // namespace nolvik
