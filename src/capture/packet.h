// IPv4 packets for the capture file: the frames the library sent and received, wrapped in the
// UDP or TCP and IPv4 headers they travelled with, checksums included, so that capture tools
// decode and filter them like any other traffic.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/bytes.h"

namespace nolvik::capture {

// One end of a flow; address and port in host byte order (127.0.0.2 is 0x7F000002).
struct Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

enum TcpFlag : uint8_t {
  kTcpFin = 0x01,
  kTcpSyn = 0x02,
  kTcpRst = 0x04,
  kTcpPsh = 0x08,
  kTcpAck = 0x10,
};

struct TcpHeader {
  uint32_t seq = 0;
  uint32_t ack = 0;
  uint8_t flags = 0;
};

// The most payload one IPv4 packet carries behind each kind of header.
inline constexpr size_t kMaxUdpPayload = 65535 - 20 - 8;
inline constexpr size_t kMaxTcpPayload = 65535 - 20 - 20;

// Appends an IPv4 packet holding one UDP datagram; `length` at most kMaxUdpPayload.
void AppendUdpPacket(Bytes& out, Endpoint from, Endpoint to, uint16_t ip_id, const uint8_t* data,
                     size_t length);
// Appends an IPv4 packet holding one TCP segment; `length` at most kMaxTcpPayload.
void AppendTcpPacket(Bytes& out, Endpoint from, Endpoint to, uint16_t ip_id, const TcpHeader& tcp,
                     const uint8_t* data, size_t length);

}  // namespace nolvik::capture
