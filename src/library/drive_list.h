// The drive list and the node check every command passes through.
#pragma once

#include <cstdint>
#include <string>

namespace nolvik {

// The work of IsOpenByNodeID: 113 for an invalid node; may first reconnect a dropped TCP
// drive. Returns the node's connection flag.
int NodeCheck(uint16_t node);

// The address text of node n, or an empty text outside the list.
std::string AddressOfNode(uint16_t node);

}  // namespace nolvik
