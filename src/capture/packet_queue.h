// The bounded buffer between the threads that send and receive and the capture's writer: a
// fixed amount of memory, reserved when the capture starts, into which each packet's
// description and payload are copied. A packet that does not fit is dropped and counted.
// Not locked itself: the capture holds its lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "capture/packet.h"

namespace nolvik::capture {

enum class Transport : uint8_t { kUdp, kTcp };

// What the writer needs to rebuild one packet, besides its payload.
struct PacketHead {
  uint64_t micros = 0;
  Endpoint from;
  Endpoint to;
  TcpHeader tcp;
  Transport transport = Transport::kUdp;
  uint32_t length = 0;  // payload bytes following the head
};

class PacketQueue {
 public:
  explicit PacketQueue(size_t capacity);

  // Copies the head and `head.length` bytes of `data`; false when they do not fit.
  bool Push(const PacketHead& head, const uint8_t* data);
  // Moves the queued packets into `into`, which is emptied first, and keeps its memory for
  // the next packets: no allocation once both have reached the capacity.
  void Take(Bytes& into);
  // A packet lost before it reached the queue.
  void CountDropped() { ++dropped_; }
  uint64_t captured() const { return captured_; }
  uint64_t dropped() const { return dropped_; }

  // Calls fn(head, payload) for each packet of a buffer filled by Take, in order.
  template <typename Fn>
  static void ForEach(const Bytes& taken, Fn&& fn) {
    size_t at = 0;
    while (at + sizeof(PacketHead) <= taken.size()) {
      PacketHead head;
      std::memcpy(&head, taken.data() + at, sizeof head);
      at += sizeof head;
      fn(head, taken.data() + at);
      at += head.length;
    }
  }

 private:
  size_t capacity_;
  Bytes bytes_;
  uint64_t captured_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace nolvik::capture
