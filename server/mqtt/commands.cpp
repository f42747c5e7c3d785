/*
 * Turns the bytes of a device command into requests checked against the device's metrics. For each
 * metric it finds the target, then checks access, type and range, and returns at the first
 * refusal. By then out may hold the requests before the bad one, so it is only to be used when ""
 * comes back.
 */
#include "mqtt/commands.h"

#include <cmath>

namespace nolvikd::mqtt {
namespace {

bool WithinRange(const ParameterInfo& parameter, const Value& value) {
  // Limits count only when min is below max: 0 and 0 let every value through. Both ends are
  // included.
  if (!(parameter.min < parameter.max)) return true;
  double number = 0;
  if (const auto* i = std::get_if<int64_t>(&value)) {
    number = static_cast<double>(*i);
  } else if (const auto* u = std::get_if<uint64_t>(&value)) {
    number = static_cast<double>(*u);
  } else if (const auto* d = std::get_if<double>(&value)) {
    number = *d;
  } else {
    return true;
  }
  return std::isfinite(number) && number >= parameter.min && number <= parameter.max;
}

}  // namespace

std::string ParseDeviceCommand(std::string_view bytes, const DeviceMetrics& device,
                               const DriveDescription& description,
                               std::vector<CommandRequest>& out) {
  out.clear();
  if (bytes.size() > kMaxInboundPayload) return "payload too large";
  Payload payload;
  if (!DecodePayload(bytes, payload)) return "malformed payload";
  if (payload.metrics_size() == 0) return "no metrics";
  for (const auto& metric : payload.metrics()) {
    const DeviceMetric* target = nullptr;
    // An alias wins: a name sent along with it is not looked at.
    if (metric.has_alias()) {
      target = device.ByAlias(metric.alias());
    } else if (metric.has_name()) {
      target = device.ByName(metric.name());
    }
    if (target == nullptr) return "unknown metric";
    if (target->kind == MetricKind::kSample) return "read-only metric";
    if (target->kind == MetricKind::kParameter && !target->writable) return "read-only metric";
    if (metric.has_datatype() && metric.datatype() != static_cast<uint32_t>(target->type)) {
      return "wrong datatype";
    }
    if (metric.is_null()) return "wrong datatype";
    auto value = GetValue(metric, target->type);
    if (!value) return "wrong datatype";
    // Checked for every kind of metric, and for parameters without limits, which WithinRange
    // passes unseen.
    const auto* real = std::get_if<double>(&*value);
    if ((real != nullptr && !std::isfinite(*real)) ||
        (target->kind == MetricKind::kParameter &&
         !WithinRange(description.parameters[target->index], *value))) {
      return "value out of range";
    }
    // The request keeps a pointer to the metric, so the device's metrics must outlive out.
    out.push_back(CommandRequest{target, std::move(*value)});
  }
  return "";
}

}  // namespace nolvikd::mqtt
