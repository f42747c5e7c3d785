/*
 * Builds slash-separated topic strings and takes the device back out of a command topic, matching
 * against the prefix that NodeTopic itself builds so that both directions agree.
 */
#include "mqtt/topics.h"

namespace nolvikd::mqtt {
namespace {

constexpr std::string_view kNamespace = "spBv1.0/";

}  // namespace

std::string NodeTopic(std::string_view group, std::string_view type, std::string_view node) {
  std::string topic(kNamespace);
  topic.append(group).append("/").append(type).append("/").append(node);
  return topic;
}

std::string DeviceTopic(std::string_view group, std::string_view type, std::string_view node,
                        std::string_view device) {
  return NodeTopic(group, type, node).append("/").append(device);
}

std::string StateTopic(std::string_view host) {
  return std::string(kNamespace).append("STATE/").append(host);
}

std::optional<std::string> CommandDevice(std::string_view topic, std::string_view group,
                                         std::string_view node) {
  const std::string prefix = NodeTopic(group, "DCMD", node) + "/";
  // Using <= also turns away a topic that ends right after the prefix, which would give an empty
  // device name.
  if (topic.size() <= prefix.size() || topic.substr(0, prefix.size()) != prefix) {
    return std::nullopt;
  }
  const std::string_view device = topic.substr(prefix.size());
  // The device must be a single level: after the prefix, "pump" is accepted and "pump/x" is not.
  if (device.find('/') != std::string_view::npos) return std::nullopt;
  return std::string(device);
}

}  // namespace nolvikd::mqtt
