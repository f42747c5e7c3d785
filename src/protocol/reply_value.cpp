/*
 * Turns a reply text into a number, or into a recorded error with `out` set to 0. ConvertReply
 * sorts out empty, busy and refused replies first, then checks the prefix, cuts out the value with
 * ValueOfReply and hands it to ConvertValue. Failures leave through Fail, so error, `out` and
 * return value stay in step.
 */
#include "protocol/reply_value.h"

#include <cstdint>
#include <optional>

#include "base/messages.h"
#include "base/text.h"
#include "protocol/value_text.h"

namespace nolvik {
namespace {

int Fail(ErrorRecord& errors, int code, std::string_view query, std::string_view description,
         double& out) {
  errors.Set(code, query, description);
  out = 0;
  return 0;
}

}  // namespace

std::optional<double> ConvertValue(const std::string& value, const ValueConversion& c) {
  switch (c.form) {
    case ValueForm::kReal:
      return ParseReal(value);
    case ValueForm::kUnsigned:
      return ParseUnsigned(value, c.base);
    case ValueForm::kSigned:
      // The cast reinterprets the 32-bit pattern: FFFFFFFF in base 16 becomes -1.
      return static_cast<int32_t>(ParseUnsigned(value, c.base));
    case ValueForm::kByte:
      return static_cast<uint8_t>(ParseUnsigned(value, c.base));
    case ValueForm::kHexByte:
      return static_cast<uint8_t>(ParseUnsigned(value, 16));
    case ValueForm::kScaled:
      return ScaledReading(value, c.factor);
  }
  return 0.0;
}

int ConvertReply(ErrorRecord& errors, std::string_view query, std::string_view prefix,
                 std::string_view reply, const ValueConversion& conversion, double& out) {
  if (reply.empty()) return Fail(errors, kErrNoResponse, query, msg::kNoResponse, out);
  // The reply classes the exchange applies before a reader sees the reply.
  if (reply[0] == '*') return Fail(errors, kErrBusy, query, msg::kBusy, out);
  if (reply[0] == '?') {
    std::string_view description = reply.size() > 1 ? reply : msg::kIncorrectResponse;
    return Fail(errors, kErrIncorrectResponse, query, description, out);
  }
  // Tested before ValueOfReply, which would record the reply itself as the description instead of
  // the fixed message. Its result can therefore be ignored below.
  if (reply.find(prefix) == std::string_view::npos)
    return Fail(errors, kErrIncorrectResponse, query, msg::kIncorrectResponse, out);
  std::string value;
  (void)ValueOfReply(errors, query, prefix, std::string(reply), value);
  // A prefix followed at once by "{" or by the end of the reply leaves no value.
  if (value.empty()) return Fail(errors, kErrNoResponse, query, msg::kNoResponse, out);
  const std::optional<double> number = ConvertValue(value, conversion);
  if (!number) return Fail(errors, kErrIncorrectResponse, query, msg::kIncorrectResponse, out);
  out = *number;
  return 1;
}

}  // namespace nolvik
