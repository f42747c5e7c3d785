// What a DCMD asks of a device, checked whole before anything is done: a payload with
// one bad metric changes nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mqtt/device_metrics.h"

namespace nolvikd::mqtt {

struct CommandRequest {
  const DeviceMetric* metric = nullptr;
  Value value;
};

// Decodes bytes and resolves every metric (alias, or name) against device. "" with out
// filled, or the cause of the refusal: a short fixed text, the same for every command of
// that kind.
std::string ParseDeviceCommand(std::string_view bytes, const DeviceMetrics& device,
                               const DriveDescription& description,
                               std::vector<CommandRequest>& out);

}  // namespace nolvikd::mqtt
