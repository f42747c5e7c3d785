// The Sparkplug topic namespace: the topics of one edge node, the id rule, and the device
// named by a command's topic.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nolvikd::mqtt {

// spBv1.0/<group>/<type>/<node>[/<device>]
std::string NodeTopic(std::string_view group, std::string_view type, std::string_view node);
std::string DeviceTopic(std::string_view group, std::string_view type, std::string_view node,
                        std::string_view device);
// spBv1.0/STATE/<host>
std::string StateTopic(std::string_view host);

// The device of a DCMD topic of this node (spBv1.0/<group>/DCMD/<node>/<device>), nullopt for
// any other topic.
std::optional<std::string> CommandDevice(std::string_view topic, std::string_view group,
                                         std::string_view node);

}  // namespace nolvikd::mqtt
