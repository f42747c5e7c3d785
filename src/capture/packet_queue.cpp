/*
 * Packs heads and payloads back to back in one buffer, which Take swaps out whole.
 */
#include "capture/packet_queue.h"

#include <utility>

namespace nolvik::capture {

PacketQueue::PacketQueue(size_t capacity) : capacity_(capacity) {
  bytes_.reserve(capacity);
}

bool PacketQueue::Push(const PacketHead& head, const uint8_t* data) {
  size_t need = sizeof head + head.length;
  // bytes_ never outgrows capacity_, so the subtraction cannot wrap.
  if (need > capacity_ - bytes_.size()) {
    ++dropped_;
    return false;
  }
  auto h = reinterpret_cast<const uint8_t*>(&head);
  bytes_.insert(bytes_.end(), h, h + sizeof head);
  bytes_.insert(bytes_.end(), data, data + head.length);
  ++captured_;
  return true;
}

void PacketQueue::Take(Bytes& into) {
  into.clear();
  std::swap(into, bytes_);
  // A caller's first buffer may be smaller; reserving here spares Push from allocating.
  if (bytes_.capacity() < capacity_) bytes_.reserve(capacity_);
}

}  // namespace nolvik::capture
