/*
 * Tracks the next sequence number of both sides for each host and drive pair and builds the
 * segment headers of a handshake, of data and of a close from them. Any of the three calls may be
 * the first for a pair, because Find makes up starting numbers when it meets a new one; Data then
 * advances the sender's number and Closed drops the entry. Nothing here locks: TrafficCapture
 * makes its calls under its own mu_.
 */
#include "capture/tcp_flows.h"

namespace nolvik::capture {
namespace {

// Initial sequence numbers: any value will do; one per port keeps captures reproducible.
uint32_t InitialSequence(Endpoint e, uint32_t salt) {
  return (e.port * 0x9E3779B1u) ^ e.address ^ salt;
}

TcpSegment Segment(Endpoint from, Endpoint to, uint32_t seq, uint32_t ack, uint8_t flags) {
  TcpSegment s;
  s.from = from;
  s.to = to;
  s.tcp = {seq, ack, flags};
  return s;
}

}  // namespace

TcpFlows::Key TcpFlows::KeyOf(Endpoint host, Endpoint drive) {
  // Widened before the shift so that no address bits are lost: address 0x0A000001 with port 7775
  // (0x1E5F) gives 0x0A0000011E5F.
  return {static_cast<uint64_t>(host.address) << 16 | host.port,
          static_cast<uint64_t>(drive.address) << 16 | drive.port};
}

TcpFlows::Flow& TcpFlows::Find(Endpoint host, Endpoint drive) {
  auto [it, fresh] = flows_.try_emplace(KeyOf(host, drive));
  if (fresh) {
    it->second.host_next = InitialSequence(host, 0x1D5A0000);
    // The host's port is mixed in so that connections from different ports to one drive start at
    // different drive numbers.
    it->second.drive_next = InitialSequence(drive, 0x6B3C0000) ^ host.port;
  }
  return it->second;
}

int TcpFlows::Opened(Endpoint host, Endpoint drive, TcpSegment out[3]) {
  flows_.erase(KeyOf(host, drive));  // a port used again is a new connection
  Flow& f = Find(host, drive);
  out[0] = Segment(host, drive, f.host_next, 0, kTcpSyn);
  out[1] = Segment(drive, host, f.drive_next, f.host_next + 1, kTcpSyn | kTcpAck);
  // A SYN takes up one sequence number. From 100 and 500: SYN 100, then SYN-ACK 500 acknowledging
  // 101, then ACK 101 acknowledging 501.
  ++f.host_next;
  ++f.drive_next;
  out[2] = Segment(host, drive, f.host_next, f.drive_next, kTcpAck);
  return 3;
}

TcpSegment TcpFlows::Data(Endpoint host, Endpoint drive, bool from_host, size_t length) {
  Flow& f = Find(host, drive);
  TcpSegment s = from_host ? Segment(host, drive, f.host_next, f.drive_next, kTcpPsh | kTcpAck)
                           : Segment(drive, host, f.drive_next, f.host_next, kTcpPsh | kTcpAck);
  // The header already holds the number of the first byte; only the sender's side moves on,
  // wrapping at 2^32.
  s.length = length;
  (from_host ? f.host_next : f.drive_next) += static_cast<uint32_t>(length);
  return s;
}

int TcpFlows::Closed(Endpoint host, Endpoint drive, TcpClose how, TcpSegment out[3]) {
  // A copy, since the erase below destroys the map's entry.
  Flow f = Find(host, drive);
  flows_.erase(KeyOf(host, drive));
  const uint8_t fin = kTcpFin | kTcpAck;
  switch (how) {
    case TcpClose::kByHost:
      out[0] = Segment(host, drive, f.host_next, f.drive_next, fin);
      // A FIN also takes up one number, hence the + 1 here and on both numbers of the last ACK.
      out[1] = Segment(drive, host, f.drive_next, f.host_next + 1, fin);
      out[2] = Segment(host, drive, f.host_next + 1, f.drive_next + 1, kTcpAck);
      return 3;
    case TcpClose::kByDrive:
      out[0] = Segment(drive, host, f.drive_next, f.host_next, fin);
      out[1] = Segment(host, drive, f.host_next, f.drive_next + 1, fin);
      out[2] = Segment(drive, host, f.drive_next + 1, f.host_next + 1, kTcpAck);
      return 3;
    case TcpClose::kReset:
      out[0] = Segment(drive, host, f.drive_next, f.host_next, kTcpRst | kTcpAck);
      return 1;
  }
  return 0;
}

}  // namespace nolvik::capture
