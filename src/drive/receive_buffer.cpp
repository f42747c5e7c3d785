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
  std::lock_guard lock(mu_);
  bytes_.assign(data, data + length);
  stream_ = {};
  too_long_ = false;
  Changed();
}

void ReceiveBuffer::StoreTooLong(const uint8_t* data, size_t length) {
  std::lock_guard lock(mu_);
  bytes_.assign(data, data + length);
  stream_ = {};
  too_long_ = true;
  Changed();
}

void ReceiveBuffer::StoreChunk(const uint8_t* data, size_t length, std::vector<Bytes>* completed) {
  std::lock_guard lock(mu_);
  nolvik::StoreChunk(bytes_, stream_, data, length, completed);
  too_long_ = false;
  Changed();
}

Bytes ReceiveBuffer::Copy() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

Bytes ReceiveBuffer::Copy(bool* too_long) const {
  std::lock_guard lock(mu_);
  *too_long = too_long_;
  return bytes_;
}

}  // namespace nolvik
