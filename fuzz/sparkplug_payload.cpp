// The Sparkplug payload decoder and the command check of the edge node: whatever arrives
// on a DCMD topic is decoded, resolved against a device's metrics and its values read by
// their types. Input: the payload's bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "mqtt/commands.h"
#include "mqtt/device_metrics.h"
#include "mqtt/host_state.h"

namespace {

namespace mq = nolvikd::mqtt;

const mq::DriveDescription& Description() {
  static const mq::DriveDescription description = [] {
    mq::DriveDescription d;
    d.signals = {{"position", "", true}, {"velocity", "rev/s", false}};
    d.status = d.alarm = true;
    d.status_bits = {{"MotorEnabled", 0x1}};
    d.alarm_bits = {{"OverTemperature", 0x2}};
    d.parameters = {{"AccelerationRate", mq::DataType::kDouble, true, 0.167, 5461.167},
                    {"EncoderResolution", mq::DataType::kUInt32, true, 200, 32000},
                    {"Offset", mq::DataType::kInt32, true, 0, 0},
                    {"Count", mq::DataType::kInt64, true, 0, 0},
                    {"ModelRevision", mq::DataType::kString, false, 0, 0}};
    return d;
  }();
  return description;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const mq::DeviceMetrics device(0, Description(), {});
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<mq::CommandRequest> requests;
  if (mq::ParseDeviceCommand(bytes, device, Description(), requests).empty()) {
    for (const auto& request : requests) {
      if (request.metric == nullptr) __builtin_trap();
      // What would be sent back: the value in the metric's own type.
      mq::Payload answer;
      mq::SetValue(*answer.add_metrics(), request.metric->type, request.value);
      mq::Payload again;
      if (!mq::DecodePayload(answer.SerializeAsString(), again)) __builtin_trap();
    }
  }
  mq::HostTracker host;
  host.Take(bytes);
  return 0;
}
