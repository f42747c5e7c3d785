// The blocks of a pcapng capture file: a section header, one interface description, then
// enhanced packet blocks and interface statistics. Each function appends one whole block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "capture/packet.h"

namespace nolvik::capture {

// Link types of an interface whose packets begin with the IPv4 header.
inline constexpr uint16_t kLinkTypeRaw = 101;
inline constexpr uint16_t kLinkTypeIpv4 = 228;

void AppendSectionHeader(Bytes& out, std::string_view application);
// Timestamps of the interface's packets are in microseconds since the epoch.
void AppendInterfaceDescription(Bytes& out, uint16_t link_type, std::string_view name);
void AppendEnhancedPacket(Bytes& out, uint32_t interface_id, uint64_t micros, const uint8_t* packet,
                          size_t length);
// The counts of packets the interface captured and of those it dropped.
void AppendInterfaceStatistics(Bytes& out, uint32_t interface_id, uint64_t micros,
                               uint64_t received, uint64_t dropped);

// How many of the first `length` bytes of `blocks` (blocks as the functions above append
// them) are whole blocks.
size_t WholeBlockBytes(const uint8_t* blocks, size_t length);

}  // namespace nolvik::capture
