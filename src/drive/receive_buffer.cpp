#include "drive/receive_buffer.h"

namespace nolvik {

void ReceiveBuffer::Clear() {
  std::lock_guard lock(mu_);
  bytes_.clear();
  stream_ = {};
  too_long_ = false;
  // A waiter now waits as for an empty buffer.
  Changed();
}

void ReceiveBuffer::Store(const uint8_t* data, size_t length) {
  Replace(data, length, false);
}

void ReceiveBuffer::StoreTooLong(const uint8_t* data, size_t length) {
  Replace(data, length, true);
}

void ReceiveBuffer::Replace(const uint8_t* data, size_t length, bool too_long) {
  std::lock_guard lock(mu_);
  bytes_.assign(data, data + length);
  stream_ = {};
  too_long_ = too_long;
  Changed();
}

void ReceiveBuffer::StoreChunk(const uint8_t* data, size_t length, std::vector<Bytes>* completed) {
  std::lock_guard lock(mu_);
  nolvik::StoreChunk(bytes_, stream_, data, length, completed);
  too_long_ = false;
  Changed();
}

Bytes ReceiveBuffer::Copy(bool* too_long) const {
  std::lock_guard lock(mu_);
  if (too_long) *too_long = too_long_;
  return bytes_;
}

}  // namespace nolvik
