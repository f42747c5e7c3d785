/*
 * Moves values between the Value variant and the typed fields of a protobuf metric. On the way
 * out, SetValue looks at the alternative the variant holds and then at the datatype, and integers
 * end in SetInteger. On the way in, DecodePayload bounds the size before parsing, and GetValue
 * goes by the datatype alone, checking that the field is present and that narrow integers are in
 * range. The functions share no state.
 */
#include "mqtt/payload.h"

#include <chrono>
#include <limits>

namespace nolvikd::mqtt {
namespace {

using PropertyValue = org::eclipse::tahu::protobuf::Payload::PropertyValue;

// The range of a signed or unsigned integer datatype, as int64 bounds where they fit.
struct IntRange {
  int64_t min;
  uint64_t max;
};

// Returns nullopt for a datatype that is not an integer; GetValue passes that on, so an unknown
// datatype is refused rather than read from some default field.
std::optional<IntRange> RangeOf(DataType type) {
  switch (type) {
    case DataType::kInt8:
      return IntRange{-128, 127};
    case DataType::kInt16:
      return IntRange{-32768, 32767};
    case DataType::kInt32:
      return IntRange{std::numeric_limits<int32_t>::min(), 2147483647u};
    case DataType::kInt64:
      return IntRange{std::numeric_limits<int64_t>::min(),
                      static_cast<uint64_t>(std::numeric_limits<int64_t>::max())};
    case DataType::kUInt8:
      return IntRange{0, 255};
    case DataType::kUInt16:
      return IntRange{0, 65535};
    case DataType::kUInt32:
      return IntRange{0, 4294967295u};
    case DataType::kUInt64:
    case DataType::kDateTime:
      return IntRange{0, std::numeric_limits<uint64_t>::max()};
    default:
      return std::nullopt;
  }
}

bool IsSigned(DataType type) {
  return type == DataType::kInt8 || type == DataType::kInt16 || type == DataType::kInt32 ||
         type == DataType::kInt64;
}

// UInt32 counts as 32-bit here although SetInteger sends it in long_value: GetValue needs this to
// fall back to int_value when long_value is absent.
bool Uses32Bits(DataType type) {
  return type == DataType::kInt8 || type == DataType::kInt16 || type == DataType::kInt32 ||
         type == DataType::kUInt8 || type == DataType::kUInt16 || type == DataType::kUInt32;
}

// Int8..UInt16 travel in int_value as a 32-bit pattern, the 64-bit types in long_value.
// UInt32 goes in long_value, as the common host implementations read it; either field is
// taken on receipt.
void SetInteger(Metric& metric, DataType type, int64_t number) {
  if (Uses32Bits(type) && type != DataType::kUInt32) {
    // The cast keeps the full 32-bit pattern, so -1 as Int8 goes out as 4294967295, not 255.
    // Nothing is checked against the type's range, so the number must already fit.
    metric.set_int_value(static_cast<uint32_t>(number));
  } else {
    metric.set_long_value(static_cast<uint64_t>(number));
  }
}

}  // namespace

void SetValue(Metric& metric, DataType type, const Value& value) {
  // A null metric gets no value field. The metric's name and datatype fields are left to the
  // caller in every case.
  if (std::holds_alternative<std::monostate>(value)) {
    metric.set_is_null(true);
    return;
  }
  if (const auto* b = std::get_if<bool>(&value)) {
    if (type == DataType::kBoolean) {
      metric.set_boolean_value(*b);
    } else {
      SetInteger(metric, type, *b ? 1 : 0);
    }
  } else if (const auto* i = std::get_if<int64_t>(&value)) {
    if (type == DataType::kDouble) {
      metric.set_double_value(static_cast<double>(*i));
    } else if (type == DataType::kFloat) {
      metric.set_float_value(static_cast<float>(*i));
    } else {
      SetInteger(metric, type, *i);
    }
  } else if (const auto* u = std::get_if<uint64_t>(&value)) {
    if (type == DataType::kDouble) {
      metric.set_double_value(static_cast<double>(*u));
    } else {
      // A value above the int64 maximum survives the detour: 18446744073709551615 becomes -1 here
      // and the same 64 bits again in SetInteger.
      SetInteger(metric, type, static_cast<int64_t>(*u));
    }
  } else if (const auto* d = std::get_if<double>(&value)) {
    if (type == DataType::kFloat) {
      metric.set_float_value(static_cast<float>(*d));
    } else {
      metric.set_double_value(*d);
    }
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    metric.set_string_value(*s);
  }
}

std::optional<Value> GetValue(const Metric& metric, DataType type) {
  if (type == DataType::kBoolean) {
    if (!metric.has_boolean_value()) return std::nullopt;
    return Value{metric.boolean_value()};
  }
  if (type == DataType::kDouble) {
    if (!metric.has_double_value()) return std::nullopt;
    return Value{metric.double_value()};
  }
  if (type == DataType::kFloat) {
    if (!metric.has_float_value()) return std::nullopt;
    return Value{static_cast<double>(metric.float_value())};
  }
  if (type == DataType::kString || type == DataType::kText) {
    if (!metric.has_string_value()) return std::nullopt;
    return Value{metric.string_value()};
  }
  const auto range = RangeOf(type);
  if (!range) return std::nullopt;
  if (type == DataType::kUInt32 && metric.has_long_value()) {
    if (metric.long_value() > range->max) return std::nullopt;
    return Value{static_cast<int64_t>(metric.long_value())};
  }
  if (Uses32Bits(type)) {
    if (!metric.has_int_value()) return std::nullopt;
    const uint32_t bits = metric.int_value();
    if (IsSigned(type)) {
      // Reading the bits as int32 restores the sign before the range check. For Int8, 4294967168
      // gives -128 and is taken, while 128 stays 128 and is refused, so a sender must extend the
      // sign to all 32 bits.
      const int64_t number = static_cast<int32_t>(bits);
      if (number < range->min || number > static_cast<int64_t>(range->max)) return std::nullopt;
      return Value{number};
    }
    if (bits > range->max) return std::nullopt;
    return Value{static_cast<int64_t>(bits)};
  }
  if (!metric.has_long_value()) return std::nullopt;
  // Every 64-bit pattern is valid for these types, so presence is the only check. UInt64 and
  // DateTime come back as uint64_t, the narrower unsigned types as int64_t.
  if (IsSigned(type)) return Value{static_cast<int64_t>(metric.long_value())};
  return Value{metric.long_value()};
}

// Keys and values are parallel lists matched by position, so each add_keys needs exactly one
// add_values.
void AddProperty(Metric& metric, const std::string& key, const std::string& value) {
  auto* set = metric.mutable_properties();
  set->add_keys(key);
  PropertyValue* property = set->add_values();
  property->set_type(static_cast<uint32_t>(DataType::kString));
  property->set_string_value(value);
}

// A string literal passed as the value would select this overload, because pointer to bool is a
// standard conversion and std::string is not; text must be passed as a std::string.
void AddProperty(Metric& metric, const std::string& key, bool value) {
  auto* set = metric.mutable_properties();
  set->add_keys(key);
  PropertyValue* property = set->add_values();
  property->set_type(static_cast<uint32_t>(DataType::kBoolean));
  property->set_boolean_value(value);
}

bool DecodePayload(std::string_view bytes, Payload& out) {
  out.Clear();
  // The limit also keeps the size within int for the parser. An oversized input leaves out empty,
  // since it was cleared first.
  if (bytes.size() > kMaxInboundPayload) return false;
  return out.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
}

uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace nolvikd::mqtt
