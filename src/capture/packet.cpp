#include "capture/packet.h"

namespace nolvik::capture {
namespace {

constexpr uint8_t kProtocolTcp = 6;
constexpr uint8_t kProtocolUdp = 17;
constexpr size_t kIpHeader = 20;
constexpr uint16_t kTcpWindow = 65535;

void Put16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void Put32(Bytes& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v >> 16));
  Put16(out, static_cast<uint16_t>(v));
}

void Set16(Bytes& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}

// The ones'-complement sum of RFC 1071, not yet folded or inverted.
uint32_t Sum(const uint8_t* p, size_t n, uint32_t sum = 0) {
  for (; n > 1; p += 2, n -= 2) sum += static_cast<uint32_t>(p[0] << 8 | p[1]);
  if (n == 1) sum += static_cast<uint32_t>(p[0] << 8);
  return sum;
}

uint16_t Fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// The IPv4 header at the end of `out`; returns its offset. No options, don't fragment.
size_t PutIpHeader(Bytes& out, Endpoint from, Endpoint to, uint16_t ip_id, uint8_t protocol,
                   size_t payload) {
  size_t at = out.size();
  out.push_back(0x45);  // version 4, five 32-bit words
  out.push_back(0);
  Put16(out, static_cast<uint16_t>(kIpHeader + payload));
  Put16(out, ip_id);
  Put16(out, 0x4000);
  out.push_back(64);
  out.push_back(protocol);
  Put16(out, 0);
  Put32(out, from.address);
  Put32(out, to.address);
  Set16(out, at + 10, Fold(Sum(out.data() + at, kIpHeader)));
  return at;
}

// Sets the transport checksum at `field`, over the pseudo-header and the segment from `at`.
void SetTransportChecksum(Bytes& out, size_t ip_at, size_t at, size_t field, uint8_t protocol) {
  size_t length = out.size() - at;
  uint32_t sum = Sum(out.data() + ip_at + 12, 8);  // source and destination address
  sum += protocol;
  sum += static_cast<uint32_t>(length);
  uint16_t check = Fold(Sum(out.data() + at, length, sum));
  // In UDP a zero field means "no checksum", so a computed zero goes out as all ones.
  if (check == 0 && protocol == kProtocolUdp) check = 0xFFFF;
  Set16(out, field, check);
}

}  // namespace

void AppendUdpPacket(Bytes& out, Endpoint from, Endpoint to, uint16_t ip_id, const uint8_t* data,
                     size_t length) {
  size_t ip_at = PutIpHeader(out, from, to, ip_id, kProtocolUdp, 8 + length);
  size_t at = out.size();
  Put16(out, from.port);
  Put16(out, to.port);
  Put16(out, static_cast<uint16_t>(8 + length));
  Put16(out, 0);
  out.insert(out.end(), data, data + length);
  SetTransportChecksum(out, ip_at, at, at + 6, kProtocolUdp);
}

void AppendTcpPacket(Bytes& out, Endpoint from, Endpoint to, uint16_t ip_id, const TcpHeader& tcp,
                     const uint8_t* data, size_t length) {
  size_t ip_at = PutIpHeader(out, from, to, ip_id, kProtocolTcp, 20 + length);
  size_t at = out.size();
  Put16(out, from.port);
  Put16(out, to.port);
  Put32(out, tcp.seq);
  Put32(out, (tcp.flags & kTcpAck) ? tcp.ack : 0);
  out.push_back(5 << 4);  // five 32-bit words, no options
  out.push_back(tcp.flags);
  Put16(out, kTcpWindow);
  Put16(out, 0);
  Put16(out, 0);
  out.insert(out.end(), data, data + length);
  SetTransportChecksum(out, ip_at, at, at + 16, kProtocolTcp);
}

}  // namespace nolvik::capture
