// Sparkplug B payloads: the metric values this edge node sends and takes, and the checked
// decoding of what arrives from the broker. Pure functions over the generated protobuf code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "sparkplug_b.pb.h"

namespace nolvikd::mqtt {

using Payload = org::eclipse::tahu::protobuf::Payload;
using Metric = org::eclipse::tahu::protobuf::Payload::Metric;

// The datatype codes of the payload's `datatype` fields.
enum class DataType : uint32_t {
  kUnknown = 0,
  kInt8 = 1,
  kInt16 = 2,
  kInt32 = 3,
  kInt64 = 4,
  kUInt8 = 5,
  kUInt16 = 6,
  kUInt32 = 7,
  kUInt64 = 8,
  kFloat = 9,
  kDouble = 10,
  kBoolean = 11,
  kString = 12,
  kDateTime = 13,
  kText = 14,
};

// One metric value as this node holds it; monostate is null (no value known).
using Value = std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string>;

// Puts value into metric's value field as the datatype prescribes (Int8..Int32 as their
// two's-complement 32-bit pattern, Int64 in long_value) and sets is_null for monostate.
void SetValue(Metric& metric, DataType type, const Value& value);

// The value of a received metric read as datatype type, or nullopt when the metric carries
// no value of the field that type uses, or one outside the type's range.
std::optional<Value> GetValue(const Metric& metric, DataType type);

// Adds a string property (such as engUnit) or a Boolean one (writable) to metric.
void AddProperty(Metric& metric, const std::string& key, const std::string& value);
void AddProperty(Metric& metric, const std::string& key, bool value);

// The largest payload this node decodes; a command is small, so anything larger is refused
// before the parser sees it.
inline constexpr size_t kMaxInboundPayload = 64 * 1024;

// Parses bytes as a payload. False for bytes that are no payload, or larger than
// kMaxInboundPayload.
bool DecodePayload(std::string_view bytes, Payload& out);

// Milliseconds since the epoch, UTC.
uint64_t NowMs();

}  // namespace nolvikd::mqtt
