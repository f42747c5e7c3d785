#include "exchange/typed_access.h"

#include "base/messages.h"
#include "base/text.h"
#include "exchange/engine.h"
#include "exchange/host.h"
#include "protocol/value_text.h"

namespace nolvik {
namespace {

int PortNotOpen(std::string_view command) {
  RecordError(kErrPortNotOpen, command, msg::kPortNotOpen);
  return 0;
}

// QueryValue, and an empty value text counts as no answer: what the number readers share.
int QueryNumberText(uint16_t node, std::string_view query, std::string_view prefix,
                    std::string& value) {
  if (!QueryValue(node, query, prefix, value)) return 0;
  if (!value.empty()) return 1;
  RecordError(kErrNoResponse, query, msg::kNoResponse);
  return 0;
}

}  // namespace

int ExecuteAndCheck(uint16_t node, std::string_view command, std::string_view expected) {
  std::string reply;
  return ExecuteWithRetry(node, command, expected, reply);
}

int ExecuteGuarded(uint16_t node, std::string_view command) {
  if (!Host().CheckNode(node)) return PortNotOpen("");
  return ExecuteAndCheck(node, command, "%");
}

int QueryValue(uint16_t node, std::string_view query, std::string_view prefix, std::string& value) {
  if (!Host().CheckNode(node)) return PortNotOpen(query);
  std::string reply;
  if (!ExecuteWithRetry(node, query, prefix, reply)) return 0;
  return ValueOfReply(Host().Errors(), query, prefix, reply, value);
}

int QueryInteger(uint16_t node, std::string_view query, std::string_view prefix, uint32_t* out,
                 int base) {
  if (!out) return 0;
  *out = 0;
  std::string value;
  if (!QueryNumberText(node, query, prefix, value)) return 0;
  *out = ParseUnsigned(value, base);
  return 1;
}

int QueryByte(uint16_t node, std::string_view query, std::string_view prefix, uint8_t* out,
              int base) {
  if (!out) return 0;
  uint32_t v = 0;
  int result = QueryInteger(node, query, prefix, &v, base);
  *out = static_cast<uint8_t>(v);
  return result;
}

int QueryHexInteger(uint16_t node, std::string_view query, std::string_view prefix, int32_t* out) {
  if (!out) return 0;
  // Unlike QueryInteger's, the output stays as it was when the node is not open.
  if (!Host().CheckNode(node)) return PortNotOpen(query);
  uint32_t v = 0;
  int result = QueryInteger(node, query, prefix, &v, 16);
  *out = static_cast<int32_t>(v);
  return result;
}

int QueryHexByte(uint16_t node, std::string_view query, std::string_view prefix, uint8_t* out) {
  if (!out) return 0;
  int32_t v = 0;
  int result = QueryHexInteger(node, query, prefix, &v);
  *out = static_cast<uint8_t>(v);
  return result;
}

int QueryReal(uint16_t node, std::string_view query, std::string_view prefix, double* out) {
  if (!out) return 0;
  std::string value;
  if (!QueryNumberText(node, query, prefix, value)) return 0;
  std::optional<double> real = ParseReal(value);
  if (!real) {
    RecordError(kErrIncorrectResponse, query, msg::kIncorrectResponse);
    return 0;
  }
  *out = *real;
  return 1;
}

int QueryScaled(uint16_t node, std::string_view query, std::string_view prefix, double* out,
                double factor) {
  if (!out) return 0;
  std::string value;
  if (!QueryNumberText(node, query, prefix, value)) return 0;
  *out = ScaledReading(value, factor);
  return 1;
}

}  // namespace nolvik
