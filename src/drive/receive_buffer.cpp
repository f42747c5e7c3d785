#include "drive/receive_buffer.h"

namespace nolvik {

void ReceiveBuffer::Clear() {
  std::lock_guard lock(mu_);
  bytes_.clear();
  stream_ = {};
}

void ReceiveBuffer::Store(const uint8_t* data, size_t length) {
  std::lock_guard lock(mu_);
  bytes_.assign(data, data + length);
  stream_ = {};
  Changed();
}

void ReceiveBuffer::StoreChunk(const uint8_t* data, size_t length) {
  std::lock_guard lock(mu_);
  nolvik::StoreChunk(bytes_, stream_, data, length);
  Changed();
}

Bytes ReceiveBuffer::Copy() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

}  // namespace nolvik
