// The drive list and the node check every command passes through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace nolvik {

class Drive;

// The drive of node n since the last Open, or null; 113 for a node outside the drive list.
std::shared_ptr<Drive> DriveOfNode(uint16_t node);

// The connection check: may first reconnect a dropped TCP drive. Returns its flag.
int CheckDrive(Drive& drive);

// The work of IsOpenByNodeID: DriveOfNode, then CheckDrive. Returns the node's flag.
int NodeCheck(uint16_t node);

// The address text of node n, or an empty text outside the list.
std::string AddressOfNode(uint16_t node);

}  // namespace nolvik
