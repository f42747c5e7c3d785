/*
 * Each write changes the bytes, the stream state and the too-long mark under one mutex and then
 * counts the change, so a copy shows one consistent receipt. A waiter that reads the change count
 * before copying cannot miss a receipt stored in between, because AwaitChange returns at once when
 * the count has moved.
 */
#include "drive/receive_buffer.h"

#include <algorithm>
#include <cstring>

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
  bytes_.assign(data, data + std::min(length, kMaxReceipt));
  // Drops any unfinished frame, so a later chunk does not continue it.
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

void ReceiveBuffer::CopyInto(Receipt& receipt) const {
  std::lock_guard lock(mu_);
  receipt.size = std::min(bytes_.size(), kMaxReceipt);
  if (receipt.size > 0) std::memcpy(receipt.data, bytes_.data(), receipt.size);
  receipt.too_long = too_long_;
}

void ReceiveBuffer::AwaitChange(uint64_t seen, Clock::time_point until) {
  std::unique_lock lock(mu_);
  // Relaxed suffices: Changed() counts under mu_, which is held whenever this test runs.
  cv_.wait_until(lock, until, [&] { return changes_.load(std::memory_order_relaxed) != seen; });
}

}  // namespace nolvik
