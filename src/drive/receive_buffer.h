// A drive's receive buffer: its latest receipt. It stores what the link delivers, copies it
// for a reader and signals every change; how long anyone waits for it is the exchange's
// business. All access goes through the buffer's receive mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/bytes.h"
#include "protocol/stream_receipt.h"

namespace nolvik {

// Wakes one waiter that watches several receive buffers at once (a batch): every receipt
// stored in a watched buffer counts here.
class ReceiptSignal {
 public:
  using Clock = std::chrono::steady_clock;

  void Notify() {
    {
      std::lock_guard lock(mu_);
      ++count_;
    }
    cv_.notify_one();
  }
  uint64_t Count() const {
    std::lock_guard lock(mu_);
    return count_;
  }
  // Waits until a receipt came after `seen` was read, or `deadline` passed.
  void WaitUntil(uint64_t seen, Clock::time_point deadline) {
    std::unique_lock lock(mu_);
    cv_.wait_until(lock, deadline, [&] { return count_ != seen; });
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  uint64_t count_ = 0;  // guarded by mu_
};

// A copy of a receipt in a fixed buffer, so that a round trip allocates nothing.
struct Receipt {
  uint8_t data[kMaxReceipt];
  size_t size = 0;
  bool too_long = false;  // the start of a datagram too long to read
  ByteView bytes() const { return {data, size}; }
};

class ReceiveBuffer {
 public:
  using Clock = std::chrono::steady_clock;

  // Every receipt from now on also notifies `signal` (null: none). Whoever watches holds
  // the drive's exchange lock, so one watcher at a time suffices.
  void Watch(ReceiptSignal* signal) {
    std::lock_guard lock(mu_);
    watcher_ = signal;
  }

  void Clear();
  // A datagram replaces the buffer.
  void Store(const uint8_t* data, size_t length);
  // A datagram longer than the link reads: an answer, but no valid reply. The buffer keeps
  // its first `length` bytes.
  void StoreTooLong(const uint8_t* data, size_t length);
  // A stream chunk continues an unfinished frame or starts a new receipt; the buffer keeps
  // the receipt's frames whole. The frames and Ping replies it completes go to `completed`.
  void StoreChunk(const uint8_t* data, size_t length, std::vector<Bytes>* completed = nullptr);
  // Also tells, if asked, whether the copy is the start of a datagram too long to read.
  Bytes Copy(bool* too_long = nullptr) const;
  void CopyInto(Receipt& receipt) const;

  // Counts every change, for a reader that spins on it without the mutex.
  uint64_t Changes() const { return changes_.load(std::memory_order_acquire); }
  // Sleeps until the buffer changed after Changes() gave `seen`, or `until` passed.
  void AwaitChange(uint64_t seen, Clock::time_point until);

 private:
  // Replaces the buffer with one datagram; `too_long`: it is the start of one too long.
  void Replace(const uint8_t* data, size_t length, bool too_long);
  // Under mu_: counts the change and wakes whoever waits for one.
  void Changed() {
    changes_.fetch_add(1, std::memory_order_release);
    cv_.notify_all();
    if (watcher_) watcher_->Notify();
  }

  mutable std::mutex mu_;  // the receive mutex
  Bytes bytes_;
  StreamState stream_;          // how a stream receipt in bytes_ goes on
  bool too_long_ = false;       // bytes_ is the start of a datagram too long to read
  std::condition_variable cv_;  // notified under mu_ whenever bytes_ changed
  std::atomic<uint64_t> changes_{0};
  ReceiptSignal* watcher_ = nullptr;  // guarded by mu_
};

}  // namespace nolvik
