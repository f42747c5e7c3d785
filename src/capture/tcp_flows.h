// The TCP sequence state of each connection in the capture, so that the segments written for
// its sends and receipts, its handshake and its close make one consistent stream that capture
// tools reassemble. Only the bytes the library saw are shown: no pure acknowledgements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>

#include "capture/packet.h"

namespace nolvik::capture {

enum class TcpClose : uint8_t {
  kByHost,   // the host closed: its FIN first
  kByDrive,  // the drive closed: its FIN first
  kReset,    // the connection failed: a reset from the drive
};

// One segment to capture: its ends, its header and, for data, the payload's length.
struct TcpSegment {
  Endpoint from;
  Endpoint to;
  TcpHeader tcp;
  size_t length = 0;
};

class TcpFlows {
 public:
  // The three segments of the handshake. A flow met first through data or its close (the
  // capture started while it was up) begins without one.
  int Opened(Endpoint host, Endpoint drive, TcpSegment out[3]);
  // The segment carrying `length` bytes (at most kMaxTcpPayload) in one direction.
  TcpSegment Data(Endpoint host, Endpoint drive, bool from_host, size_t length);
  // The segments of the close; the flow is forgotten.
  int Closed(Endpoint host, Endpoint drive, TcpClose how, TcpSegment out[3]);
  void Clear() { flows_.clear(); }
  size_t size() const { return flows_.size(); }

 private:
  struct Flow {
    uint32_t host_next = 0;   // the host's next sequence number
    uint32_t drive_next = 0;  // the drive's
  };
  using Key = std::pair<uint64_t, uint64_t>;
  static Key KeyOf(Endpoint host, Endpoint drive);
  Flow& Find(Endpoint host, Endpoint drive);

  std::map<Key, Flow> flows_;
};

}  // namespace nolvik::capture
