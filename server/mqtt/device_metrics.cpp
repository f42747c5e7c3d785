/*
 * Keeps one drive's metrics in a single flat list, built once in the constructor and never
 * resized, so the offsets saved there and the consecutive aliases stay valid for indexing.
 * Incoming samples and parameter values pass through Set, which stores the latest value and
 * compares it with the last one sent to decide whether it is pending. Birth writes out the full
 * list and makes it the new baseline. Due then sends just the pending metrics that their token
 * buckets let go.
 */
#include "mqtt/device_metrics.h"

#include <algorithm>
#include <cmath>

namespace nolvikd::mqtt {
namespace {

// Beyond the deadband (0: any change). Values of different kinds always differ.
bool Moved(const Value& sent, const Value& now, double deadband) {
  // The kinds must be equal before the std::get calls below, which would throw on a mismatch. A
  // parameter that was never read (monostate) therefore counts as moved once it gets a value.
  if (sent.index() != now.index()) return true;
  if (const auto* a = std::get_if<double>(&sent)) {
    const double b = std::get<double>(now);
    // NaN compares unequal to itself, so a plain comparison would resend a NaN reading every
    // period. Only a change into or out of NaN counts.
    if (std::isnan(*a) || std::isnan(b)) return std::isnan(*a) != std::isnan(b);
    return deadband > 0 ? std::fabs(*a - b) > deadband : *a != b;
  }
  if (const auto* a = std::get_if<int64_t>(&sent)) {
    const int64_t b = std::get<int64_t>(now);
    if (deadband <= 0) return *a != b;
    // The difference must exceed the deadband: with 5, going from 100 to 105 is not a move, 106
    // is. Converting first avoids integer overflow in the subtraction.
    return std::fabs(static_cast<double>(*a) - static_cast<double>(b)) > deadband;
  }
  return sent != now;
}

void WriteValue(Metric& out, const DeviceMetric& metric) {
  SetValue(out, metric.type, metric.value);
}

}  // namespace

DeviceMetrics::DeviceMetrics(size_t drive, const DriveDescription& description,
                             const std::map<std::string, double>& deadbands)
    : description_(description) {
  // Drive 0 starts at 10000 and drive 1 at 20000. The tree must stay within 10000 metrics, or its
  // aliases run into the next drive's.
  uint64_t alias = (drive + 1) * 10000;
  // The returned reference holds only until the next add, since a growing vector moves its
  // elements.
  const auto add = [&](std::string name, DataType type) -> DeviceMetric& {
    DeviceMetric& metric = metrics_.emplace_back();
    metric.name = std::move(name);
    metric.alias = alias++;
    metric.type = type;
    return metric;
  };
  first_signal_ = metrics_.size();
  for (const auto& signal : description.signals) {
    DeviceMetric& metric =
        add("Signals/" + signal.name, signal.counts ? DataType::kInt64 : DataType::kDouble);
    metric.unit = signal.unit;
    const auto band = deadbands.find(signal.name);
    if (band != deadbands.end()) metric.deadband = band->second;
  }
  if (description.status) {
    status_ = metrics_.size();
    add("Status", DataType::kUInt32);
    // The bits must directly follow their word in the description's order, because Take finds bit
    // b at the word's index + 1 + b.
    for (const auto& bit : description.status_bits) add("Status/" + bit.name, DataType::kBoolean);
  }
  if (description.alarm) {
    alarm_ = metrics_.size();
    add("Alarm", DataType::kUInt32);
    for (const auto& bit : description.alarm_bits) add("Alarm/" + bit.name, DataType::kBoolean);
  }
  state_ = metrics_.size();
  add("State", DataType::kString).value = std::string("silent");
  first_parameter_ = metrics_.size();
  for (size_t i = 0; i < description.parameters.size(); ++i) {
    const auto& parameter = description.parameters[i];
    DeviceMetric& metric = add("Parameters/" + parameter.stem, parameter.type);
    metric.kind = MetricKind::kParameter;
    metric.index = i;
    metric.writable = parameter.writable;
  }
  static const std::pair<const char*, const char*> kCommands[] = {
      {"Commands/Enable", "enable"},
      {"Commands/Disable", "disable"},
      {"Commands/Stop", "stop"},
      {"Commands/AlarmReset", "alarm-reset"}};
  for (const auto& [name, command] : kCommands) {
    DeviceMetric& metric = add(name, DataType::kBoolean);
    metric.kind = MetricKind::kCommand;
    metric.command = command;
    metric.value = false;
  }
}

// The comparison is with the last sent value, not the previous one, so a slow drift adds up: with
// deadband 0.5 and 10.0 sent, 10.3 stays quiet and 10.6 becomes pending. A value that returns
// within the deadband before it was sent is no longer pending.
void DeviceMetrics::Set(DeviceMetric& metric, Value value, uint64_t time_ms) {
  metric.value = std::move(value);
  metric.value_time = time_ms;
  metric.pending = !metric.has_sent || Moved(metric.sent, metric.value, metric.deadband);
}

void DeviceMetrics::Take(const DriveSample& sample) {
  for (size_t i = 0; i < description_.signals.size(); ++i) {
    DeviceMetric& metric = metrics_[first_signal_ + i];
    // A signal missing from this sample keeps its last value and time.
    if (i >= sample.signals.size() || !sample.signals[i]) continue;
    const double reading = *sample.signals[i];
    Value value = reading;
    // Samples carry counts as doubles too. The value must become an int64 here to match the
    // metric's declared type.
    if (metric.type == DataType::kInt64) value = static_cast<int64_t>(std::llround(reading));
    Set(metric, std::move(value), sample.time_ms);
  }
  const auto words = [&](size_t first, const std::optional<uint32_t>& word,
                         const std::vector<BitInfo>& bits) {
    // SIZE_MAX means the word is not polled, so no metrics were made for it.
    if (first == SIZE_MAX || !word) return;
    Set(metrics_[first], static_cast<int64_t>(*word), sample.time_ms);
    for (size_t b = 0; b < bits.size(); ++b) {
      Set(metrics_[first + 1 + b], (*word & bits[b].mask) != 0, sample.time_ms);
    }
  };
  words(status_, sample.status, description_.status_bits);
  words(alarm_, sample.alarm, description_.alarm_bits);
  Set(metrics_[state_], std::string(sample.ok ? "ok" : "silent"), sample.time_ms);
}

void DeviceMetrics::TakeParameter(size_t index, const Value& value, uint64_t time_ms) {
  if (index >= description_.parameters.size()) return;
  DeviceMetric& metric = metrics_[first_parameter_ + index];
  Set(metric, value, time_ms);
  // A value read back after a write is the answer to it: sent even when unchanged.
  metric.pending = true;
}

void DeviceMetrics::SetParameter(size_t index, const Value& value, uint64_t time_ms) {
  if (index < description_.parameters.size())
    Set(metrics_[first_parameter_ + index], value, time_ms);
}

// The shorter of the two lists sets the end, so extra values are ignored and parameters without a
// value keep theirs.
void DeviceMetrics::SetParameters(const std::vector<Value>& values, uint64_t time_ms) {
  for (size_t i = 0; i < values.size() && i < description_.parameters.size(); ++i) {
    Set(metrics_[first_parameter_ + i], values[i], time_ms);
  }
}

void DeviceMetrics::Birth(Payload& payload, uint64_t now_ms, Clock::time_point now) {
  for (auto& metric : metrics_) {
    Metric* out = payload.add_metrics();
    out->set_name(metric.name);
    out->set_alias(metric.alias);
    out->set_datatype(static_cast<uint32_t>(metric.type));
    // A value_time of 0 means no value was ever taken, so the birth's own time stands in.
    out->set_timestamp(metric.value_time != 0 ? metric.value_time : now_ms);
    WriteValue(*out, metric);
    if (!metric.unit.empty()) AddProperty(*out, "engUnit", metric.unit);
    if (metric.kind == MetricKind::kParameter) AddProperty(*out, "writable", metric.writable);
    metric.sent = metric.value;
    metric.has_sent = true;
    // The birth uses up one send of the burst, which leaves 2 for changes that follow at once.
    metric.tokens = kBurst - 1;
    metric.refilled_at = now;
    metric.pending = false;
  }
}

// Each metric has its own bucket, and one without a full token stays pending, so a later call
// sends whatever value is latest by then. With publish_hz 2 and 0.5 tokens left, 0.25 s adds 0.5,
// and the metric goes out and leaves 0.
bool DeviceMetrics::Due(Payload& payload, double publish_hz, Clock::time_point now) {
  bool any = false;
  for (auto& metric : metrics_) {
    if (!metric.pending) continue;
    // Times may come out of order (a late snapshot's, then now): the bucket never refills
    // twice for the same span.
    if (now > metric.refilled_at) {
      const double elapsed = std::chrono::duration<double>(now - metric.refilled_at).count();
      metric.tokens = std::min(kBurst, metric.tokens + elapsed * publish_hz);
      metric.refilled_at = now;
    }
    if (metric.tokens < 1) continue;
    metric.tokens -= 1;
    Metric* out = payload.add_metrics();
    out->set_alias(metric.alias);
    out->set_timestamp(metric.value_time);
    WriteValue(*out, metric);
    metric.sent = metric.value;
    metric.has_sent = true;
    metric.pending = false;
    any = true;
  }
  return any;
}

// Aliases are consecutive from the first metric's, so the offset is the index: with base 20000,
// alias 20007 is metrics_[7]. The check against base comes first because the unsigned subtraction
// would wrap.
const DeviceMetric* DeviceMetrics::ByAlias(uint64_t alias) const {
  const uint64_t base = metrics_.empty() ? 0 : metrics_.front().alias;
  if (alias < base || alias - base >= metrics_.size()) return nullptr;
  return &metrics_[alias - base];
}

const DeviceMetric* DeviceMetrics::ByName(const std::string& name) const {
  for (const auto& metric : metrics_) {
    if (metric.name == name) return &metric;
  }
  return nullptr;
}

}  // namespace nolvikd::mqtt
