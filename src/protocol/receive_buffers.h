// The per-drive receive buffers: the latest receipt from each drive. All access goes
// through the receive mutex; a waiter for drive i sleeps on that drive's own condition
// variable and wakes as soon as a receipt for it is stored.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace nolvik {

class ReceiveBuffers {
 public:
  using Bytes = std::vector<uint8_t>;
  using Clock = std::chrono::steady_clock;

  void Reset(size_t count);  // `count` empty buffers
  void Clear(size_t index);
  // A datagram replaces the buffer.
  void Store(size_t index, const uint8_t* data, size_t length);
  // A stream chunk continues an unfinished frame or starts a new one; the buffer keeps the
  // latest frame whole.
  void StoreChunk(size_t index, const uint8_t* data, size_t length);
  Bytes Copy(size_t index) const;

  // Waits until done(buffer) answers true, or the time-out passes: `limit_empty` while the
  // buffer is empty, `limit_filled` once it is not. Returns a copy of the last buffer seen.
  // For the first kSpin after `start` the waiter does not sleep: it calls read_now(), which
  // may read the socket on this thread and store what came, and watches the slot's change
  // count. A loopback reply comes within that time, and waking a sleeping thread (and the
  // kit thread before it) would cost about as much again as the round trip itself.
  template <typename Done, typename ReadNow>
  Bytes Wait(size_t index, Clock::time_point start, std::chrono::microseconds limit_empty,
             std::chrono::microseconds limit_filled, Done&& done, ReadNow&& read_now) {
    const auto spin_end = start + kSpin;
    std::unique_lock lock(mu_);
    for (;;) {
      // Holding the slot keeps it alive should an Open on another thread replace it.
      std::shared_ptr<Slot> slot = index < slots_.size() ? slots_[index] : nullptr;
      if (!slot) return {};
      const Bytes& bytes = slot->bytes;
      if (bytes.size() > 2 && done(bytes)) return bytes;
      auto deadline = start + (bytes.empty() ? limit_empty : limit_filled);
      auto now = Clock::now();
      if (now > deadline) return bytes;
      if (now < spin_end) {
        uint64_t seen = slot->cv.count();
        lock.unlock();
        auto until = std::min(spin_end, deadline);
        while (slot->cv.count() == seen && Clock::now() < until) {
          if (read_now() == 0) CpuRelax();
        }
        lock.lock();
        continue;
      }
      slot->cv.wait_until(lock, deadline + std::chrono::microseconds(1));
    }
  }

 private:
  static constexpr std::chrono::microseconds kSpin{100};

  // A condition variable that counts its notifications, so that a waiter can watch for the
  // next one without sleeping.
  class Signal {
   public:
    void notify_all() {
      count_.fetch_add(1, std::memory_order_relaxed);
      cv_.notify_all();
    }
    void wait_until(std::unique_lock<std::mutex>& lock, Clock::time_point t) {
      cv_.wait_until(lock, t);
    }
    uint64_t count() const { return count_.load(std::memory_order_relaxed); }

   private:
    std::condition_variable cv_;
    std::atomic<uint64_t> count_{0};
  };
  struct Slot {
    Bytes bytes;
    Signal cv;  // notified under mu_ whenever a receipt changed `bytes`
  };
  static void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  mutable std::mutex mu_;  // the receive mutex
  std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace nolvik
