// A drive's receive buffer: its latest receipt. All access goes through the buffer's
// receive mutex; a waiter sleeps on the buffer's condition variable and wakes as soon as a
// receipt is stored.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "base/bytes.h"
#include "protocol/receive_buffers.h"

namespace nolvik {

// How long a waiter reads the drive's socket itself before it sleeps: a loopback reply
// comes within this time of its send, and waking a sleeping thread (and the kit thread
// before it) would cost about as much again as the round trip itself.
inline constexpr std::chrono::microseconds kReplySpin{100};
// A sleeping waiter looks again this often: a time-out may change under a wait.
inline constexpr std::chrono::milliseconds kReplyRecheck{5};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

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

  // The time-outs of one wait: `empty` while the buffer is empty, `filled` once it is not.
  struct Limits {
    std::chrono::microseconds empty;
    std::chrono::microseconds filled;
  };

  // Waits until done(buffer) answers true, or the time-out passes. limits() is asked again
  // in every pass, so that a time-out changed meanwhile, or a buffer emptied meanwhile,
  // applies to this wait; a sleep lasts at most kReplyRecheck for that. A receipt too long
  // to read completes nothing; *too_long tells whether the copy returned is one. For the
  // first kReplySpin after `start` the waiter does not sleep: it calls read_now(), which may
  // read the socket on this thread and store what came, and watches the change count. A
  // drive whose last answer took longer than kSpinWorth is not spun for: its reply would
  // not come within the spin, and many threads spinning for slow drives take the cores
  // their replies need.
  // Asleep, the waiter calls await_read(until), which may sleep on the socket and read what
  // came on this thread; when it returns -1 (this thread cannot read the socket) the waiter
  // sleeps on the condition variable for the thread that reads.
  template <typename GetLimits, typename Done, typename ReadNow, typename AwaitRead>
  Bytes Wait(Clock::time_point start, GetLimits&& limits, Done&& done, ReadNow&& read_now,
             AwaitRead&& await_read, bool* too_long = nullptr) {
    const auto spin_end =
        start + (spin_pays_.load(std::memory_order_relaxed) ? kReplySpin : kNoSpin);
    std::unique_lock lock(mu_);
    for (;;) {
      if (too_long) *too_long = too_long_;
      if (bytes_.size() > 2 && !too_long_ && done(bytes_)) {
        spin_pays_.store(changed_at_ - start <= kSpinWorth, std::memory_order_relaxed);
        return bytes_;
      }
      const Limits l = limits();
      auto deadline = start + (bytes_.empty() ? l.empty : l.filled);
      auto now = Clock::now();
      if (now > deadline) {
        spin_pays_.store(false, std::memory_order_relaxed);
        return bytes_;
      }
      if (now < spin_end) {
        uint64_t seen = changes_.load(std::memory_order_relaxed);
        lock.unlock();
        auto until = std::min(spin_end, deadline);
        while (changes_.load(std::memory_order_relaxed) == seen && Clock::now() < until) {
          if (read_now() == 0) CpuRelax();
        }
        lock.lock();
        continue;
      }
      const auto until = std::min(deadline + std::chrono::microseconds(1), now + kReplyRecheck);
      const uint64_t seen = changes_.load(std::memory_order_relaxed);
      lock.unlock();
      const int read = await_read(until);
      lock.lock();
      if (read < 0) {
        cv_.wait_until(lock, until,
                       [&] { return changes_.load(std::memory_order_relaxed) != seen; });
      }
    }
  }

 private:
  static constexpr std::chrono::microseconds kNoSpin{0};
  static constexpr std::chrono::microseconds kSpinWorth{2 * kReplySpin};

  // Replaces the buffer with one datagram; `too_long`: it is the start of one too long.
  void Replace(const uint8_t* data, size_t length, bool too_long);
  // Under mu_: counts the change, so that a spinning waiter sees it, and wakes sleepers.
  void Changed() {
    changed_at_ = Clock::now();
    changes_.fetch_add(1, std::memory_order_relaxed);
    cv_.notify_all();
    if (watcher_) watcher_->Notify();
  }

  mutable std::mutex mu_;  // the receive mutex
  Bytes bytes_;
  StreamState stream_;          // how a stream receipt in bytes_ goes on
  bool too_long_ = false;       // bytes_ is the start of a datagram too long to read
  std::condition_variable cv_;  // notified under mu_ whenever a receipt changed bytes_
  std::atomic<uint64_t> changes_{0};
  Clock::time_point changed_at_;       // guarded by mu_: when bytes_ last changed
  std::atomic<bool> spin_pays_{true};  // the last wait was answered within kSpinWorth
  ReceiptSignal* watcher_ = nullptr;   // guarded by mu_
};

}  // namespace nolvik
